/*
 * Finds a shared library, loads it and accepts it as a module when it has both expected exports
 * and answers with the right two identity strings. Module::load settles the path first, from its
 * argument, the environment or defaultModulePath, then hands it to the platform's openLibrary. A
 * failure at any step gives null and a message in error. The Module it returns owns the library
 * handle, so analyzers made from it must be gone before it is destroyed.
 */
#include <qotgard/host/kit/ModuleLoader.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace qohost {

namespace {

#if defined(_WIN32)
constexpr char kModuleFile[] = "vorodid70.dll";
void* openLibrary(const std::string& path, std::string& error) {
    HMODULE h = LoadLibraryA(path.c_str());
    if (h == nullptr) error = "Windows could not load it (error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void*>(h);
}
void* symbol(void* h, const char* name) { return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(h), name)); }
void closeLibrary(void* h) { FreeLibrary(static_cast<HMODULE>(h)); }
std::filesystem::path executableDirectory() {
    char buffer[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    return std::filesystem::path(std::string(buffer, n)).parent_path();
}
#else
constexpr char kModuleFile[] = "vorodid70.so";
void* openLibrary(const std::string& path, std::string& error) {
    // A name without a slash would be looked for in the library path, not
    // where it was checked to exist.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes an unresolved function fail here, with a message, and not at its first call.
    // RTLD_LOCAL keeps the module's symbols from resolving those of libraries loaded later.
    void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) error = dlerror();
    return h;
}
void* symbol(void* h, const char* name) { return dlsym(h, name); }
void closeLibrary(void* h) { dlclose(h); }
std::filesystem::path executableDirectory() {
    std::error_code ec;
    // When the link can't be read the result is an empty path, and the places built from it are
    // then relative to the working directory.
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}
#endif

}  // namespace

std::string defaultModulePath() {
    const std::filesystem::path here = executableDirectory();
    const std::filesystem::path candidates[] = {
        here / kModuleFile,
        here / ".." / "qotgard" / kModuleFile,  // the build tree
#ifdef QOTGA_INSTALL_LIBDIR
        here / ".." / QOTGA_INSTALL_LIBDIR / "vorodid70" / kModuleFile,  // an installed tree, wherever it lies
#endif
#ifdef QOTGA_INSTALLED_MODULE
        QOTGA_INSTALLED_MODULE,
#endif
    };
    for (const auto& c : candidates) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(c, ec)) return c.lexically_normal().string();
    }
    // With no candidate found the first place is still returned, so that load can name it in its
    // "module not found" message.
    return (here / kModuleFile).string();
}

std::unique_ptr<Module> Module::load(const std::string& explicitPath, std::string& error) {
    std::string path = explicitPath;
    if (path.empty()) {
        const char* env = std::getenv("QOTGA_MODULE");
        // A variable that is set but empty counts as not given.
        path = (env != nullptr && *env != '\0') ? env : defaultModulePath();
    }
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        error = "module not found: " + path +
                (explicitPath.empty() && std::getenv("QOTGA_MODULE") == nullptr ? " (give --module PATH or set QOTGA_MODULE)"
                                                                                 : "");
        return nullptr;
    }
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "module path is not a file: " + path;
        return nullptr;
    }
    std::string why;
    void* handle = openLibrary(path, why);
    if (handle == nullptr) {
        error = "cannot load module " + path + ": " + why;
        return nullptr;
    }
    // From here on the Module owns the handle: the early returns below unload the library through
    // the destructor. The constructor is private, which rules out std::make_unique.
    std::unique_ptr<Module> m(new Module());
    m->handle_ = handle;
    m->path_ = path;
    m->identify_ = reinterpret_cast<QoModuleIdentifyFn>(symbol(handle, "moduleIdentify"));
    m->factory_ = reinterpret_cast<QoNewFileAnalyzerFn>(symbol(handle, "newQoFileAnalyzer"));
    if (m->identify_ == nullptr || m->factory_ == nullptr) {
        error = path + " is not a QO image module: it lacks " +
                (m->identify_ == nullptr ? "moduleIdentify" : "newQoFileAnalyzer");
        return nullptr;
    }
    const char* service = m->identify_(0);
    const char* kind = m->identify_(1);
    // The null tests must come before strcmp, which may not be given a null pointer.
    if (service == nullptr || kind == nullptr || std::strcmp(service, "QO Image File Service") != 0 ||
        std::strcmp(kind, "QO Image File Reader") != 0) {
        error = path + " is not a QO image file reader module";
        return nullptr;
    }
    return m;
}

Module::~Module() {
    if (handle_ != nullptr) closeLibrary(handle_);
}

}  // namespace qohost
