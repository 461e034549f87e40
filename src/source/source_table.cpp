#include "source/source_table.h"

namespace source {

SourceTableText::State SourceTableText::Add(std::string_view bytes) {
  constexpr std::string_view kEnd = "ENDSOURCETABLE";
  while (state_ == kMore && !bytes.empty()) {
    const size_t eol = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, eol == std::string_view::npos ? eol : eol + 1);
    if (text_.size() + piece.size() > limit_) {
      text_.append(piece.substr(0, limit_ - text_.size()));
      state_ = kTooLarge;
      break;
    }
    text_.append(piece);
    bytes.remove_prefix(piece.size());
    if (eol == std::string_view::npos) break;
    if (std::string_view(text_).substr(line_start_).starts_with(kEnd)) state_ = kComplete;
    line_start_ = text_.size();
  }
  return state_;
}

}  // namespace source
