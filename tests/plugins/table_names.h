// The registered plug-in type names, in the order the start-up registers them.
#pragma once

#include <string>
#include <vector>

namespace plugins::test {

inline const std::vector<std::string>& TableNames() {
  static const std::vector<std::string> names = {
      "plg.fileloader",   "net.wsclt.ex",     "net.ws.serv",          "net.ws.service",
      "net.wsclt.test",   "net.http.filesvr", "net.http.fileupload",  "http.cmd.upload",
      "net.http.plgctrl", "net.http.cmd.clt", "net.http.cache.clt",   "net.http.clt.notify",
      "net.tcpsvr",       "net.tcpclt.raw",   "core.iochannel",       "core.notify",
      "core.cmd",         "core.subscriber",  "core.subscriber.sync", "core.sflogger.filelogger",
      "core.fatal.log",   "core.shellrunner", "core.app.vars",
  };
  return names;
}

}  // namespace plugins::test
