#include "source/open_source.h"

namespace source {

base::Result<std::unique_ptr<ByteSource>> OpenSource(const SourceSpec& spec,
                                                     const SourceOptions& options,
                                                     EventFunc on_event) {
  const LocalOptions local{options.follow, options.stall_timeout, options.poll, options.clock};
  const NetworkOptions network{options.stall_timeout, options.backoff, options.clock};
  switch (spec.kind) {
    case SourceKind::kStdin:
      return {NewStdinSource(local, std::move(on_event)), base::Error()};
    case SourceKind::kFile:
      return NewFileSource(spec.path, local, std::move(on_event));
    case SourceKind::kTcp:
      return {NewReconnectingSource(spec.Display(), NewTcpConnector(spec, options.connect_timeout),
                                    network, std::move(on_event)),
              base::Error()};
    case SourceKind::kNtrip: {
      if (spec.WantsSourceTable()) {
        return {nullptr, base::Error::New(spec.Display() +
                                          ": no mountpoint given; that asks for the source table")};
      }
      NtripOptions ntrip = options.ntrip;
      ntrip.timeout = options.connect_timeout;
      ntrip.clock = options.clock;
      return {NewReconnectingSource(spec.Display(), NewNtripConnector(spec, ntrip), network,
                                    std::move(on_event)),
              base::Error()};
    }
  }
  return {nullptr, base::Error::New("unknown source kind")};
}

}  // namespace source
