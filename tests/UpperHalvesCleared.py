#!/usr/bin/env python3
"""Follows every path through each AVX2 function of an object file's
disassembly and fails if a call or return can be reached with the upper
halves of the ymm registers dirty (a ymm register used since the last
vzeroupper).   UpperHalvesCleared.py OBJECT"""
import re
import subprocess
import sys

listing = subprocess.run(["objdump", "-d", "--no-show-raw-insn", sys.argv[1]], check=True,
                         capture_output=True, text=True).stdout
functions = {}
name = None
for line in listing.splitlines():
    head = re.match(r"[0-9a-f]+ <(.*)>:$", line)
    if head:
        name = head.group(1) if "avx2" in head.group(1) else None
        if name:
            functions[name] = []
        continue
    insn = re.match(r"\s*([0-9a-f]+):\s+(\S+)\s*(.*)", line)
    if name and insn:
        functions[name].append((int(insn.group(1), 16), insn.group(2), insn.group(3)))

failures = 0
for name, code in functions.items():
    index = {a: i for i, (a, _, _) in enumerate(code)}
    seen, dirty_exits, work = set(), [], [(0, False)]
    while work:
        i, dirty = work.pop()
        while i < len(code) and (i, dirty) not in seen:
            seen.add((i, dirty))
            address, op, args = code[i]
            if "ymm" in args:
                dirty = True
            if op == "vzeroupper":
                dirty = False
            if op.startswith(("call", "ret")) and dirty:
                dirty_exits.append(hex(address))
            if op.startswith("ret"):
                break
            if op.startswith("j"):
                target = re.match(r"([0-9a-f]+)", args)
                if target and int(target.group(1), 16) in index:
                    work.append((index[int(target.group(1), 16)], dirty))
                elif op == "jmp" and dirty:
                    dirty_exits.append(hex(address))  # a tail call
                if op == "jmp":
                    break
            i += 1
    print(f"{name}: {'dirty at ' + ', '.join(dirty_exits) if dirty_exits else 'clean'}")
    failures += bool(dirty_exits)
if not functions:
    print("no AVX2 functions found")
    failures = 1
sys.exit(1 if failures else 0)
