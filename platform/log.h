// The plain debug log: short lines with no levels, to stderr and to a file in the data folder.
#pragma once

#include <string_view>

namespace twang {

class Log {
 public:
  virtual ~Log() = default;
  virtual void Write(std::string_view line) = 0;
};

}  // namespace twang
