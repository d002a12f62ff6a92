#pragma once

#include <string>

namespace graphics {

// One display device of a dxdiag report; each value is the UTF-8 text after
// the first colon of its line.
struct GraphicDriverInfoFromDXDiag {
  std::string card_name;       // as it stands, with the blank after the colon
  std::string manufacturer;    // likewise
  std::string driver_version;  // trimmed
  // Up to the first comma and then trimmed; as it stands when it has none.
  std::string driver_date;

  friend bool operator==(const GraphicDriverInfoFromDXDiag&,
                         const GraphicDriverInfoFromDXDiag&) = default;
};

}  // namespace graphics
