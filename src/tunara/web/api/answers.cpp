/*
 * Prints a refusal as its status, a space and its detail.
 */
#include "tunara/web/api/answers.hpp"

#include <ostream>

namespace tunara {

std::ostream& operator<<(std::ostream& out, const ApiRefusal& refusal) {
    return out << refusal.status << ' ' << refusal.detail;
}

}  // namespace tunara
