#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/sprintf.h"
#include "plugins/base_plugins.h"
#include "plugins/core_plugins.h"
#include "plugins/create_factory.h"
#include "plugins/net_plugins.h"
#include "plugins/plg_base.h"
#include "plugins/plug_object.h"
#include "table_names.h"

namespace plugins {
namespace {

// A factory holding the three families' registrations, as the start-up makes them.
const CreateFactory& Registered() {
  static CreateFactory* f = [] {
    auto* made = new CreateFactory();
    RegisterBaseCreates(*made);
    RegisterNetCreates(*made);
    RegisterCoreCreates(*made);
    return made;
  }();
  return *f;
}

// The plug-in in `v` as a T; a test fails with an exception when it is something else.
template <class T>
std::shared_ptr<T> As(const base::Value& v) {
  std::shared_ptr<T> p = PlugAs<T>(v);
  if (p == nullptr) throw std::logic_error("unexpected plug-in type: " + v.String());
  return p;
}

base::Value Create(const std::string& name, const std::vector<base::Value>& args) {
  t_createfun fn = Registered().GetCreateFunc(name);
  if (!fn) {
    ADD_FAILURE() << name << " is not registered";
    return base::Value();
  }
  base::Result<base::Value> r = fn(args);
  EXPECT_FALSE(r.err) << name << ": " << r.err.Message();
  return r.value;
}

TEST(RegistrationsTest, NamesInTableOrder) {
  EXPECT_EQ(Registered().RegisteredNames(), test::TableNames());
}

enum class IdIn { kPlgBase, kOwnField, kNowhere };

// The id in the plug-in's own plugId field, for the types that have one.
std::string OwnId(const base::Value& v) {
  if (auto p = PlugAs<ProjWsCltExPlug>(v)) return p->plugId;
  if (auto p = PlugAs<PlgHttpWsServ>(v)) return p->plugId;
  if (auto p = PlugAs<PlgCoreSubscriber>(v)) return p->plugId;
  if (auto p = PlugAs<PlgCoreSyncSubscriber>(v)) return p->plugId;
  if (auto p = PlugAs<PlugFatalFile>(v)) return p->plugId;
  if (auto p = PlugAs<ProjShellRunner>(v)) return p->plugId;
  return "<none>";
}

struct Row {
  const char* name;
  const char* type;
  IdIn id;
  bool closes;        // offers Close
  bool numbered;      // PlugDNA drawn at creation
  bool unsubscribes;  // offers IUnSubscribe
  bool subscriber;    // offers IGetSubscriber
  std::function<void(const base::Value&)> settings;
};

const std::vector<Row>& Rows() {
  static const auto* rows = new std::vector<Row>{
      {"plg.fileloader", "PlgFileLoader", IdIn::kPlgBase, true, true, false, false, {}},
      {"net.wsclt.ex", "ProjWsCltExPlug", IdIn::kOwnField, true, false, true, false,
       [](const base::Value& v) {
         auto p = As<ProjWsCltExPlug>(v);
         EXPECT_EQ(p->wssubtag, 1);
         EXPECT_EQ(p->subCenter, nullptr);
       }},
      {"net.ws.serv", "PlgHttpWsServ", IdIn::kOwnField, false, false, false, false, {}},
      {"net.ws.service", "PlgHttpWsService", IdIn::kPlgBase, true, false, true, false,
       [](const base::Value& v) {
         auto p = As<PlgHttpWsService>(v);
         EXPECT_EQ(p->recvMonitor, nullptr);
         EXPECT_EQ(p->sendMonitor, nullptr);
       }},
      {"net.wsclt.test", "ProjWsCltTestPlug", IdIn::kPlgBase, true, false, false, false, {}},
      {"net.http.filesvr", "NetHttpFileSvrPlugin", IdIn::kPlgBase, true, false, false, false,
       [](const base::Value& v) {
         auto p = As<NetHttpFileSvrPlugin>(v);
         EXPECT_TRUE(p->listfiles);
         EXPECT_TRUE(p->allowcross);
       }},
      {"net.http.fileupload", "NetHttpUploadPlg", IdIn::kNowhere, true, false, false, false,
       [](const base::Value& v) {
         auto p = As<NetHttpUploadPlg>(v);
         EXPECT_EQ(p->def_existsflag, 1);
         EXPECT_EQ(p->max_size, 209715200);
       }},
      {"http.cmd.upload", "NetHttpUploadPlg", IdIn::kNowhere, true, false, false, false,
       [](const base::Value& v) {
         auto p = As<NetHttpUploadPlg>(v);
         EXPECT_EQ(p->def_existsflag, 1);
         EXPECT_EQ(p->max_size, 209715200);
       }},
      {"net.http.plgctrl", "NetHttpPlgCtrl", IdIn::kNowhere, true, false, false, false, {}},
      {"net.http.cmd.clt", "PlgCmdHttpClt", IdIn::kPlgBase, true, false, false, false, {}},
      {"net.http.cache.clt", "PlgCacheHttpClt", IdIn::kPlgBase, true, false, false, false, {}},
      {"net.http.clt.notify", "PlgHttpCltNotify", IdIn::kPlgBase, true, false, false, false, {}},
      {"net.tcpsvr", "PlgNetTCPSvr", IdIn::kPlgBase, true, false, false, false,
       [](const base::Value& v) {
         auto p = As<PlgNetTCPSvr>(v);
         EXPECT_EQ(p->RealPlg.lock(), PlugAs<PlugObject>(v)) << "RealPlg is the object itself";
         EXPECT_EQ(p->tcpsvr, nullptr);
       }},
      {"net.tcpclt.raw", "PlgNetTcpClt", IdIn::kPlgBase, true, false, false, false, {}},
      {"core.iochannel", "IOChanellPlugin", IdIn::kPlgBase, true, false, false, false, {}},
      {"core.notify", "ProjNotifyPlug", IdIn::kPlgBase, true, true, false, false,
       [](const base::Value& v) {
         auto p = As<ProjNotifyPlug>(v);
         ASSERT_NE(p->InputEx, nullptr);
         EXPECT_TRUE(p->InputEx->subscribeTopic.empty());
       }},
      {"core.cmd", "CoreCmdCltPlug", IdIn::kPlgBase, true, false, false, false,
       [](const base::Value& v) { EXPECT_NE(As<CoreCmdCltPlug>(v)->InputEx, nullptr); }},
      {"core.subscriber", "PlgCoreSubscriber", IdIn::kOwnField, false, false, false, true, {}},
      {"core.subscriber.sync",
       "PlgCoreSyncSubscriber",
       IdIn::kOwnField,
       false,
       false,
       false,
       true,
       {}},
      {"core.sflogger.filelogger", "PlugLocalFileLogger", IdIn::kNowhere, false, false, false,
       false,
       [](const base::Value& v) {
         auto p = As<PlugLocalFileLogger>(v);
         EXPECT_TRUE(p->fileName.empty());
         EXPECT_TRUE(p->conf.IsEmpty());
         EXPECT_EQ(p->writer, nullptr);
       }},
      {"core.fatal.log", "PlugFatalFile", IdIn::kOwnField, false, false, false, false, {}},
      {"core.shellrunner", "ProjShellRunner", IdIn::kOwnField, true, false, true, false, {}},
      {"core.app.vars", "PlgAppVars", IdIn::kPlgBase, true, false, false, false,
       [](const base::Value& v) {
         auto p = As<PlgAppVars>(v);
         ASSERT_NE(p->varList, nullptr);
         EXPECT_EQ(p->varList->Count(), 0u);
       }},
  };
  return *rows;
}

TEST(RegistrationsTest, RowsCoverTheTable) {
  std::vector<std::string> names;
  for (const Row& r : Rows()) names.push_back(r.name);
  EXPECT_EQ(names, test::TableNames());
}

TEST(RegistrationsTest, EachCreateFunctionMakesItsRecord) {
  for (const Row& r : Rows()) {
    SCOPED_TRACE(r.name);
    const base::Value v = Create(r.name, {"id-1", "more"});
    auto plug = As<PlugObject>(v);
    EXPECT_EQ(plug->TypeName(), r.type);
    EXPECT_NE(PlugAs<PlugObject>(Create(r.name, {"id-1"})), plug) << "a new object each time";

    auto base_part = PlugAs<PlgBase>(v);
    EXPECT_EQ(base_part != nullptr, r.closes) << "types with PlgBase are the ones that close";
    EXPECT_EQ(PlugAs<ICloser>(v) != nullptr, r.closes);
    EXPECT_EQ(PlugAs<IUnSubscribe>(v) != nullptr, r.unsubscribes);
    EXPECT_EQ(PlugAs<IGetSubscriber>(v) != nullptr, r.subscriber);

    switch (r.id) {
      case IdIn::kPlgBase:
        EXPECT_EQ(As<PlgBase>(v)->PlugId, "id-1");
        EXPECT_EQ(plug->String(), "id-1");
        EXPECT_EQ(v.String(), "id-1") << "%v prints the id";
        break;
      case IdIn::kOwnField:
        EXPECT_EQ(OwnId(v), "id-1");
        // With PlgBase the text form is PlgBase's: empty, as its PlugId stays empty.
        if (base_part != nullptr) {
          EXPECT_EQ(base_part->PlugId, "");
          EXPECT_EQ(plug->String(), "");
        }
        break;
      case IdIn::kNowhere:
        if (base_part != nullptr) {
          EXPECT_EQ(base_part->PlugId, "");
        }
        EXPECT_EQ(OwnId(v), "<none>");
        break;
    }
    if (base_part != nullptr) {
      EXPECT_EQ(base_part->PlugDNA != 0, r.numbered);
      EXPECT_EQ(base_part->ReleaseFlag, 0);
      EXPECT_EQ(base_part->RealPlg.expired(), std::string(r.name) != "net.tcpsvr");
    }
    if (r.settings) r.settings(v);
  }
}

TEST(RegistrationsTest, IdComesOnlyFromAFirstTextArgument) {
  const std::vector<std::vector<base::Value>> arg_lists = {{}, {42}, {base::Value(), "late"}};
  for (const Row& r : Rows()) {
    for (const auto& args : arg_lists) {
      SCOPED_TRACE(std::string(r.name) + " with " + std::to_string(args.size()) + " args");
      const base::Value v = Create(r.name, args);
      if (auto b = PlugAs<PlgBase>(v)) {
        EXPECT_EQ(b->PlugId, "");
      }
      const std::string own = OwnId(v);
      EXPECT_TRUE(own.empty() || own == "<none>") << own;
    }
  }
}

TEST(RegistrationsTest, NumberedPluginsGetConsecutiveNumbers) {
  for (const char* name : {"core.notify", "plg.fileloader"}) {
    SCOPED_TRACE(name);
    const uint32_t first = As<PlgBase>(Create(name, {}))->PlugDNA;
    const uint32_t second = As<PlgBase>(Create(name, {}))->PlugDNA;
    EXPECT_GT(first, 0u);
    EXPECT_EQ(second, first + 1);
  }
}

TEST(RegistrationsTest, NumbersComeFromOneCounterForAllTypes) {
  const uint32_t a = As<PlgBase>(Create("core.notify", {}))->PlugDNA;
  const uint32_t b = As<PlgBase>(Create("plg.fileloader", {}))->PlugDNA;
  const uint32_t c = NextPlugDNA();
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(c, b + 1);
}

TEST(RegistrationsTest, TcpServerIdCases) {
  struct Case {
    const char* name;
    std::vector<base::Value> args;
    const char* want_id;
  };
  const Case cases[] = {
      {"text id", {"a"}, "a"},
      {"no arguments", {}, ""},
      {"first argument not text", {int64_t{7}, "a"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const base::Value v = Create("net.tcpsvr", c.args);
    auto tcp = As<PlgNetTCPSvr>(v);
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(tcp->PlugId, c.want_id);
    EXPECT_EQ(tcp->RealPlg.lock(), PlugAs<PlugObject>(v));
  }
}

TEST(RegistrationsTest, PluginsWithoutPlgBasePrintTheirTypeAndAddress) {
  const base::Value v = Create("net.ws.serv", {"ws"});
  auto p = As<PlgHttpWsServ>(v);
  EXPECT_EQ(v.String(), base::Sprintf("&PlgHttpWsServ@%p", static_cast<const void*>(p.get())));
}

}  // namespace
}  // namespace plugins
