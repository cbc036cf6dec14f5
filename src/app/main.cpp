/*
 * Hands the command line to console_entry_point and returns its exit code.
 */
#include "tunara/console/entry_point.hpp"

int main(int argc, char** argv) { return tunara::console_entry_point(argc, argv); }
