/*
 * Walks the report line by line with two flags: one says the display section has begun, the other
 * that a card name has opened a record. The lines that follow fill the shared record, and the
 * driver date line appends a copy of it to the caller's list.
 */
#include "graphics/dxdiag_report.h"

#include <string>

#include "corelib/gstring.h"
#include "graphics/contains_ignore_case.h"
#include "graphics/trim.h"

namespace graphics {
namespace {

// The text after the line's first colon.
std::string AfterColon(const std::string& line) { return line.substr(line.find(':') + 1); }

// " 5/10/2023, 1024 bytes" after the colon gives "5/10/2023".
std::string DriverDate(const std::string& line) {
  const std::string date = AfterColon(line);
  const size_t comma = date.find(',');
  return comma == std::string::npos ? date : Trim(std::string_view(date).substr(0, comma));
}

}  // namespace

void ParseDXDiagReport(std::wistream& report, std::vector<GraphicDriverInfoFromDXDiag>& devices) {
  bool in_section = false;
  bool device_started = false;
  GraphicDriverInfoFromDXDiag device;
  std::wstring wide_line;
  while (std::getline(report, wide_line)) {
    // A stream read in text mode has dropped the carriage return before each
    // line feed already; one read in binary mode has not.
    if (!wide_line.empty() && wide_line.back() == L'\r') wide_line.pop_back();
    const std::string line = base::gstring::ToUtf8(wide_line);
    // Labels count only after the section heading, so a "Sound Devices" line before it does not
    // end the reading.
    if (!in_section) {
      in_section = ContainsIgnoreCase(line, "Display Devices");
    } else if (ContainsIgnoreCase(line, "Card name:")) {
      device.card_name = AfterColon(line);
      device_started = true;
    } else if (ContainsIgnoreCase(line, "Manufacturer:")) {
      if (device_started) device.manufacturer = AfterColon(line);
    } else if (ContainsIgnoreCase(line, "Driver Version:")) {
      if (device_started) device.driver_version = Trim(AfterColon(line));
    } else if (ContainsIgnoreCase(line, "Driver Date/Size:")) {
      if (device_started) {
        device.driver_date = DriverDate(line);
        devices.push_back(device);
        // Closes the record: manufacturer, version and date lines are ignored until the next card
        // name.
        device_started = false;
      }
    } else if (ContainsIgnoreCase(line, "Sound Devices")) {
      break;
    }
  }
}

}  // namespace graphics
