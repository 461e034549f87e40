// Makes the source a parsed source text names, with the settings of every kind in one
// place: standard input, a (followed) file, raw TCP or an NTRIP mountpoint.
//
//   base::Result<source::SourceSpec> spec = source::ParseSource(text);
//   auto src = source::OpenSource(spec.value, source::SourceOptions{}, on_event);
#pragma once

#include <memory>

#include "base/error.h"
#include "source/byte_source.h"
#include "source/local_source.h"
#include "source/network_source.h"
#include "source/ntrip.h"
#include "source/source_spec.h"

namespace source {

struct SourceOptions {
  base::Duration stall_timeout = 10 * base::kSecond;    // every kind: no byte this long
  bool follow = true;                                   // files
  base::Duration poll = 200 * base::kMillisecond;       // followed files
  base::Duration connect_timeout = 10 * base::kSecond;  // network kinds
  BackoffPolicy backoff;                                // network kinds
  NtripOptions ntrip;      // its timeout is set from connect_timeout, its clock from clock
  Clock* clock = nullptr;  // null: the real clock
};

// An NTRIP text without a mountpoint asks for the source table, which is no stream: use
// FetchSourceTable for it.
base::Result<std::unique_ptr<ByteSource>> OpenSource(const SourceSpec& spec,
                                                     const SourceOptions& options,
                                                     EventFunc on_event);

}  // namespace source
