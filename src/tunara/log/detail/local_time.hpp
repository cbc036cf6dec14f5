#pragma once
// A record's creation time as local time, shared by the record formats and
// the console handler's time column.

#include <string>

namespace tunara {

// `created` (seconds since the epoch) in local time through strftime's pattern.
std::string local_time(double created, const char* pattern);

}  // namespace tunara
