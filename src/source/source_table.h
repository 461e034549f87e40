// The source table as it arrives: bytes are added as they come and each is looked at
// once, so a table of any length costs time in proportion to it; the text is complete
// at the line ENDSOURCETABLE and refused past a size no caster's table comes near.
//
//   source::SourceTableText t;
//   while (t.Add(bytes) == source::SourceTableText::kMore) ...;
//   if (t.state() == source::SourceTableText::kComplete) Print(t.text());
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace source {

// The largest source table taken; real ones are well under a megabyte.
constexpr size_t kMaxSourceTable = 4 * 1024 * 1024;

// Used by one thread.
class SourceTableText {
 public:
  enum State : uint8_t {
    kMore,      // no ENDSOURCETABLE line yet
    kComplete,  // the text ends with the ENDSOURCETABLE line
    kTooLarge,  // the text passed the limit before its end; nothing more is taken
  };

  explicit SourceTableText(size_t limit = kMaxSourceTable) : limit_(limit) {}

  // Takes the bytes up to the end of the table; what follows it is dropped.
  State Add(std::string_view bytes);
  State state() const { return state_; }
  // Every byte taken: up to and with the ENDSOURCETABLE line once complete.
  const std::string& text() const { return text_; }
  size_t limit() const { return limit_; }

 private:
  size_t limit_;
  std::string text_;
  size_t line_start_ = 0;  // where the line not yet ended starts
  State state_ = kMore;
};

}  // namespace source
