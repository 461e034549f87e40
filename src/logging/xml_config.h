// The logging configuration file, log.xml: one console or per-type file writer for each
// `filter` child of the root element (whatever the root is called).
//
//   <logging>
//     <filter enabled="true">
//       <type>file</type>
//       <level>INFO</level>
//       <property name="filename">log/rtcm.log</property>
//       <property name="maxsize">10M</property>
//     </filter>
//   </logging>
//
// Problems of single filters are printed on standard error and loading goes on; only a
// file that cannot be opened, read or parsed fails the whole load.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "logging/console_writer.h"
#include "logging/safe_logger.h"
#include "logging/type_file_writer.h"

namespace logging {

// Line format of both writer kinds when a filter gives none.
inline constexpr const char* kXmlDefaultFormat = "[%d %t] [%L] %M (%s)\r\n";

// One `property` element: its name attribute and its text, untrimmed.
struct XmlProperty {
  std::string name;
  std::string value;
};

// What a load did with the enabled filters.
struct XmlLoadCounts {
  int added = 0;    // writers added
  int refused = 0;  // enabled filters dropped (unknown type, file filter without a name)
};

// Adds one writer per usable filter to `logger`, in document order, each with its level
// filter. The error covers only the file as a whole (open, read, parse); a document that
// declares an encoding other than UTF-8 does not parse.
base::Error SafeLoggerLoadXmlConfiguration(SafeLogger& logger, const std::string& path,
                                           XmlLoadCounts* counts = nullptr);

// A file writer from a file filter's properties; null (after a message) without a
// "filename". `path` is the configuration file's, for messages.
std::shared_ptr<LoggerTypeFileWriter> xmlToFileLogWriter(std::string_view path,
                                                         const std::vector<XmlProperty>& props);
std::shared_ptr<LoggerConsoleWriter> xmlToConsoleLogWriter(std::string_view path,
                                                           const std::vector<XmlProperty>& props);

// "10M" with unit 1024 gives 10485760: a last K, M or G (either case) multiplies by the
// unit, its square or its cube; the rest must be a signed decimal integer, else 0.
int64_t strToNumSuffix(std::string_view text, int64_t unit);

// A property value without blanks, carriage returns and line feeds at either end.
std::string TrimPropertyValue(std::string_view value);

}  // namespace logging
