#include "tunara/config/shell_completion.hpp"

#include "tunara/base/text.hpp"
#include "tunara/config/arguments.hpp"
#include "tunara/config/detail/option_reference.hpp"

namespace tunara {

namespace {

using detail::documented_actions;
using detail::help_summary;
using detail::takes_value;
using detail::value_name;

std::vector<const OptionSpec*> options_only() {
    std::vector<const OptionSpec*> out;
    for (const OptionSpec* action : documented_actions()) {
        if (!action->flags.empty()) out.push_back(action);
    }
    return out;
}

std::vector<std::string> operation_names() {
    std::vector<std::string> out;
    for (const auto& operation : OPERATION_NAMES) out.emplace_back(operation.name);
    return out;
}

// In single quotes of POSIX shells (bash and zsh): ' becomes '\''.
std::string sh_quoted(std::string_view text) {
    return "'" + replace_all(text, "'", "'\\''") + "'";
}

// In single quotes of fish, where \ and ' are escaped with a backslash.
std::string fish_quoted(std::string_view text) {
    return "'" + replace_all(replace_all(text, "\\", "\\\\"), "'", "\\'") + "'";
}

// The case labels of the options of one kind: "--a|--b", empty when none.
std::string case_labels(bool (*wanted)(const OptionSpec&)) {
    std::vector<std::string> flags;
    for (const OptionSpec* option : options_only()) {
        if (!wanted(*option)) continue;
        flags.insert(flags.end(), option->flags.begin(), option->flags.end());
    }
    return join(flags, "|");
}

constexpr std::string_view BASH_BODY = R"BASH(
# The option a word names: the option itself, or the one long option that it
# abbreviates (the parser accepts any unique prefix).
_tunara_option()
{
    local word="$1" option found=""
    for option in $_tunara_options; do
        if [[ $option == "$word" ]]; then
            printf '%s' "$option"
            return
        fi
        if [[ $word == --?* && $option == "$word"* ]]; then
            [[ -n $found ]] && return
            found="$option"
        fi
    done
    printf '%s' "$found"
}

_tunara_files()
{
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$1")
}

# The values of an option: its choices, else file names.
_tunara_values()
{
    local choices
    choices="$(_tunara_choices "$1")"
    if [[ -n $choices ]]; then
        mapfile -t COMPREPLY < <(compgen -P "$3" -W "$choices" -- "$2")
    else
        _tunara_files "$2"
    fi
}

_tunara()
{
    COMPREPLY=()
    # Where "=" breaks words (it does by default), "--format=fl" arrives as
    # "--format" "=" "fl"; put such words together again.
    local words=() word i joined=0
    for ((i = 1; i <= COMP_CWORD; i++)); do
        word="${COMP_WORDS[i]}"
        if [[ $word == "=" && ${#words[@]} -gt 0 && ${words[-1]} == -?* && ${words[-1]} != *=* ]]; then
            words[-1]+="="
            joined=$((i == COMP_CWORD))
            if ((i < COMP_CWORD)); then
                i=$((i + 1))
                words[-1]+="${COMP_WORDS[i]}"
                joined=$((i == COMP_CWORD))
            fi
            continue
        fi
        words+=("$word")
    done
    local cur="${words[-1]}"
    unset 'words[-1]'

    # Which option the word being completed is the value of, and whether an
    # operation has been written yet.
    local operation="" pending="" list="" option
    for word in "${words[@]}"; do
        if [[ -n $pending ]]; then
            pending=""
            continue
        fi
        case "$word" in
            --*=*) list="" ;;
            -?*)
                option="$(_tunara_option "$word")"
                list=""
                case "$(_tunara_arity "$option")" in
                    one) pending="$option" ;;
                    list) list="$option" ;;
                esac
                ;;
            *) [[ -z $list && -z $operation ]] && operation="$word" ;;
        esac
    done

    if [[ $cur == --*=* ]]; then
        local prefix="${cur%%=*}="
        ((joined)) && prefix=""
        _tunara_values "$(_tunara_option "${cur%%=*}")" "${cur#*=}" "$prefix"
    elif [[ -n $pending && $cur != -* ]]; then
        _tunara_values "$pending" "$cur"
    elif [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$_tunara_options" -- "$cur")
    elif [[ -n $list ]]; then
        _tunara_values "$list" "$cur"
    elif [[ -z $operation ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$_tunara_operations" -- "$cur")
    else
        _tunara_files "$cur"
    fi
}

complete -F _tunara tunara
)BASH";

}  // namespace

std::string bash_completion() {
    std::vector<std::string> flags;
    for (const OptionSpec* option : options_only()) {
        flags.insert(flags.end(), option->flags.begin(), option->flags.end());
    }
    std::string script =
        "# bash completion for tunara                                -*- shell-script -*-\n"
        "# Made from tunara's option table when tunara was built.\n\n";
    script += "_tunara_options=" + sh_quoted(join(flags, " ")) + "\n";
    script += "_tunara_operations=" + sh_quoted(join(operation_names(), " ")) + "\n\n";

    script +=
        "# How many words an option reads: one, a list, or none.\n_tunara_arity()\n{\n"
        "    case \"$1\" in\n";
    const std::string one = case_labels([](const OptionSpec& option) {
        return option.kind == OptionKind::Value || option.kind == OptionKind::OptionalValue;
    });
    const std::string list =
        case_labels([](const OptionSpec& option) { return option.kind == OptionKind::List; });
    if (!one.empty()) script += "        " + one + ") printf one ;;\n";
    if (!list.empty()) script += "        " + list + ") printf list ;;\n";
    script += "    esac\n}\n\n";

    script += "_tunara_choices()\n{\n    case \"$1\" in\n";
    for (const OptionSpec* option : options_only()) {
        if (option->choices.empty()) continue;
        script += "        " + join(option->flags, "|") + ") printf '%s' " +
                  sh_quoted(join(option->choices, " ")) + " ;;\n";
    }
    script += "    esac\n}\n";
    script += BASH_BODY;
    return script;
}

std::string zsh_completion() {
    // The explanation in brackets ends at the first unescaped ]; a colon
    // would end the message of an argument.
    const auto explanation = [](const OptionSpec& option) {
        std::string text = help_summary(option);
        for (char& c : text) {
            if (c == '[') c = '(';
            if (c == ']') c = ')';
        }
        return "[" + replace_all(text, ":", "\\:") + "]";
    };
    const auto values = [](const OptionSpec& option) {
        std::string name = ascii_lower(value_name(option));
        if (!option.choices.empty()) return name + ":(" + join(option.choices, " ") + ")";
        if (option.type == ValueType::Integer) return name + ": ";
        return name + ":_files";
    };

    std::string script =
        "#compdef tunara\n"
        "# zsh completion for tunara, made from its option table when tunara was built.\n\n"
        "local -a operations\noperations=(\n";
    for (const auto& operation : OPERATION_NAMES) {
        script +=
            "  " +
            sh_quoted(std::string(operation.name) + ":" + std::string(operation.description)) +
            "\n";
    }
    script += ")\n\n_arguments -S \\\n";
    for (const OptionSpec* option : options_only()) {
        std::string suffix;
        std::string rest = explanation(*option);
        switch (option->kind) {
            case OptionKind::Value:
                suffix = "=";
                rest += ":" + values(*option);
                break;
            case OptionKind::OptionalValue:
                suffix = "=";
                rest += "::" + values(*option);
                break;
            // zsh ends a run of values only with a word that matches a
            // pattern, which would swallow the next option; so the first
            // value is completed, and the option may be written again.
            case OptionKind::List:
                suffix = "=";
                rest += ":" + values(*option);
                break;
            default:
                break;
        }
        if (option->flags.size() == 1) {
            const std::string repeated = option->kind == OptionKind::List ? "*" : "";
            script += "  " + sh_quoted(repeated + option->flags.front() + suffix + rest) + " \\\n";
            continue;
        }
        // '(-v --version)'{-v,--version}'[...]': either spelling, once.
        std::vector<std::string> names;
        for (const auto& flag : option->flags) names.push_back(flag + suffix);
        script += "  " + sh_quoted("(" + join(option->flags, " ") + ")") + "{" + join(names, ",") +
                  "}" + sh_quoted(rest) + " \\\n";
    }
    script +=
        "  '1:operation:{_describe -t operations operation operations}' \\\n"
        "  '*:query:_files'\n";
    return script;
}

std::string fish_completion() {
    std::string script =
        "# fish completion for tunara, made from its option table when tunara was built.\n\n"
        "# The operation comes first; queries may be files (meta reads them).\n";
    for (const auto& operation : OPERATION_NAMES) {
        script += "complete -c tunara -n __fish_use_subcommand -f -a " +
                  std::string(operation.name) + " -d " + fish_quoted(operation.description) + "\n";
    }
    script += "\n";
    for (const OptionSpec* option : options_only()) {
        std::string line = "complete -c tunara";
        for (const auto& flag : option->flags) {
            line += flag.rfind("--", 0) == 0 ? " -l " + flag.substr(2) : " -s " + flag.substr(1);
        }
        if (takes_value(*option)) {
            line += option->choices.empty() ? " -r"
                                            : " -x -a " + fish_quoted(join(option->choices, " "));
        }
        script += line + " -d " + fish_quoted(help_summary(*option)) + "\n";
    }
    return script;
}

}  // namespace tunara
