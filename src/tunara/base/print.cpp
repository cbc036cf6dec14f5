#include "tunara/base/print.hpp"

#include <cstdio>
#include <iostream>
#include <mutex>

namespace tunara {
namespace {

// Never destroyed: a thread may still print or flush while the process
// runs its exit.
std::mutex& output_mutex() {
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}

}  // namespace

void print_line(std::string_view text) {
    std::lock_guard lock(output_mutex());
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.put('\n');
    // A reader of a pipe (a script reading the links) should get each line
    // as soon as it is known, not when the buffer happens to fill.
    std::cout.flush();
}

void flush_output() {
    std::lock_guard lock(output_mutex());
    std::cout.flush();
    std::fflush(stdout);
}

}  // namespace tunara
