/*
 * Names an exception and lists its arguments for reports, asking the program's own error types
 * directly and using runtime type information and what() for the rest.
 */
#include "tunara/errors.hpp"

#include <cxxabi.h>

#include <memory>
#include <typeinfo>

namespace tunara {

std::string error_type_name(const std::exception& error) {
    if (const auto* own = dynamic_cast<const TunaraError*>(&error)) {
        return std::string(own->type_name());
    }
    // Foreign errors: the demangled class name without namespaces.
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), std::free);
    std::string name = (status == 0 && demangled) ? demangled.get() : typeid(error).name();
    // "std::out_of_range" becomes "out_of_range".
    if (auto pos = name.rfind("::"); pos != std::string::npos) {
        name = name.substr(pos + 2);
    }
    return name;
}

std::vector<std::string> error_args(const std::exception& error) {
    if (const auto* own = dynamic_cast<const TunaraError*>(&error)) {
        return own->args();
    }
    return {error.what()};
}

}  // namespace tunara
