#pragma once
// Completion scripts for bash, zsh and fish, made from the option table when
// the program is built, so that a new option or choice completes at once.
// Each completes the operations (until one is given), the options, and the
// values of options that have choices: after the option and as
// "--option=value"; for list options bash completes every word up to the
// next option, zsh and fish the first.

#include <string>

namespace tunara {

// For bash: defines _tunara and registers it for the command tunara
// (share/bash-completion/completions/tunara).
std::string bash_completion();

// For zsh: an autoloaded completion function (share/zsh/vendor-completions/_tunara).
std::string zsh_completion();

// For fish: complete commands (share/fish/vendor_completions.d/tunara.fish).
std::string fish_completion();

}  // namespace tunara
