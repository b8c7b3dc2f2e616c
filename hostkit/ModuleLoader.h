// Loads the module as a host does: the library, its two exports and the
// identity it must answer with.
#pragma once

#include <memory>
#include <string>

#include <qotgard/host/QoFileAnalyzer.h>

namespace qohost {

class Module {
public:
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // explicitPath: from --module; empty to use QOTGA_MODULE or the default
    // places (next to the executable, then the installed location).
    static std::unique_ptr<Module> load(const std::string& explicitPath, std::string& error);

    // A new analyzer owned by the caller; null when the module runs out of memory.
    std::unique_ptr<QoFileAnalyzer> newAnalyzer() const { return std::unique_ptr<QoFileAnalyzer>(factory_()); }
    const std::string& path() const { return path_; }
    QoModuleIdentifyFn identify() const { return identify_; }

private:
    Module() = default;
    void* handle_ = nullptr;
    QoModuleIdentifyFn identify_ = nullptr;
    QoNewFileAnalyzerFn factory_ = nullptr;
    std::string path_;
};

// Where the module is looked for when no path is given, in order.
std::string defaultModulePath();

}  // namespace qohost
