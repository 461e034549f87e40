// File and path helpers: splitting path texts, testing and creating directories, and
// reading a file block by block.
//
// Paths are byte strings. The splitting helpers accept the slash and the backslash as
// separators where each says so. All functions are stateless and safe on any thread.
//
//   std::vector<uint8_t> buf(4096);
//   base::ReadFileBlockBuf(name, [&](std::span<const uint8_t> b) { return Feed(b); },
//                          [&] { return std::span<uint8_t>(buf); });
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// Directory part: backslashes become slashes, the last element is dropped and the rest is
// cleaned lexically ("." for no directory, "/" for a root). The result uses slashes.
std::string ExtractFilePath(std::string_view path);

// The directory of the program as started (the first command-line argument's directory
// made absolute against the working directory); empty with the error when that fails.
Result<std::string> GetCurrentDirectory();
Result<std::string> GetExecuteFileDirectory();

// Last element, with the slash and the backslash as separators: "." for an empty path,
// "/" for a path of separators only.
std::string PathBase(std::string_view path);

// The path without its extension: the text from the last dot after the last slash (only
// the slash ends the search, not the backslash).
std::string DeleteFileNameExt(std::string_view path);

// PathBase without the extension.
std::string ExtractFileNameWithOutPathAndExt(std::string_view path);

// (true, none) when the path exists, (false, none) when it does not, (false, the error)
// when its status cannot be read for another reason.
Result<bool> PathExists(std::string_view path);
// True when the status of the path can be read (files and directories alike).
bool FileIsExists(std::string_view path);

// Creates the directory with its missing parents (mode 0777 before the umask). True when
// the directory exists afterwards.
bool ForceCreatePath(std::string_view dir);
// Makes sure the directory of a file path exists.
Error ForceCreateFilePath(std::string_view file_path);

// Takes one block; false stops the reading.
using BlockFunc = std::function<bool(std::span<const uint8_t> block)>;
// Gives the buffer the next block is read into; called once before every read. It may
// hand out the same buffer each time, the block is not used after its callback returns.
// An empty buffer reads nothing and yields an empty block.
using BufferMaker = std::function<std::span<uint8_t>()>;

// Reads the file from `offset` (no seek when it is 0 or less; a failed seek is ignored)
// through a 4096-byte buffered reader: a buffer of 4096 bytes or more is filled straight
// from the file, a smaller one from the reader's buffer, so each block is at most one
// file read. Returns the bytes in blocks the callback accepted, and the open or read
// error; end of file is no error. The file is closed on every way out.
Result<int64_t> ReadFileBlockBufOffset(const std::string& file_name, int64_t offset,
                                       const BlockFunc& on_block, const BufferMaker& make_buf);
Result<int64_t> ReadFileBlockBuf(const std::string& file_name, const BlockFunc& on_block,
                                 const BufferMaker& make_buf);

}  // namespace base
