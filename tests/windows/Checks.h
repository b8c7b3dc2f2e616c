// Counting of checks, shared by every thread of the host test.
#pragma once

#include "MsvcRuntime.h"

void check(bool ok, const char* what, const char* file);
void countCall(bool intact);
int failures();
void printTotals();
