// Loads the built module as a host would and checks what it exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "host/QoFileAnalyzer.h"

#ifndef QOTGA_MODULE_PATH
#error "QOTGA_MODULE_PATH must name the built module"
#endif

namespace {

TEST(ModuleExports, LoadsAndAnswersThroughTheExports) {
    // RTLD_NOW resolves the module's function references here, so a missing one fails the load and
    // not a later call.
    void* lib = dlopen(QOTGA_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto identify = reinterpret_cast<QoModuleIdentifyFn>(dlsym(lib, "moduleIdentify"));
    auto factory = reinterpret_cast<QoNewFileAnalyzerFn>(dlsym(lib, "newQoFileAnalyzer"));
    ASSERT_NE(identify, nullptr);
    ASSERT_NE(factory, nullptr);
    EXPECT_STREQ(identify(0), "QO Image File Service");
    EXPECT_STREQ(identify(1), "QO Image File Reader");
    // EXPECT_EQ on two char pointers compares addresses, so repeated calls must return the same
    // string, not an equal copy.
    EXPECT_EQ(identify(0), identify(0));
    EXPECT_EQ(identify(2), nullptr);
    EXPECT_EQ(identify(-1), nullptr);
    QoFileAnalyzer* analyzer = factory();
    ASSERT_NE(analyzer, nullptr);
    EXPECT_STREQ(analyzer->formatName(), "TGA");
    EXPECT_STREQ(analyzer->description(), "TrueVision Targa 2.0 Reader");
    // The analyzer's code lives in the module, so it has to go before dlclose.
    delete analyzer;
    // Internal names stay hidden.
    EXPECT_EQ(dlsym(lib, "_ZN11TgaAnalyzer8identifyEP8QoStreamPKc"), nullptr);
    dlclose(lib);
}

TEST(ModuleExports, ExportsNothingElse) {
    // -D reads the dynamic symbol table, and --defined-only drops the symbols the module merely
    // imports.
    const std::string command = "nm -D --defined-only '" QOTGA_MODULE_PATH "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    char line[512];
    std::string names;
    int count = 0;
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::string l(line);
        // From a line such as "0000000000001139 T moduleIdentify" this keeps what follows the last
        // space, including the newline from fgets.
        const std::string name = l.substr(l.find_last_of(' ') + 1);
        names += name;
        ++count;
    }
    // nm sorts by name unless told otherwise, which fixes the order here.
    EXPECT_EQ(names, "moduleIdentify\nnewQoFileAnalyzer\n");
    EXPECT_EQ(count, 2);
}

}  // namespace
