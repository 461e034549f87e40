#include "app/startup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "base/files.h"
#include "base/value.h"
#include "plugins/base_plugins.h"
#include "plugins/core_plugins.h"
#include "plugins/create_factory.h"
#include "plugins/net_plugins.h"
#include "sync/sync_map.h"
#include "table_names.h"
#include "tasks/multi_group_task.h"

namespace plugins {
namespace {

// One test: the start-up runs once per process.
TEST(StartUpTest, SetsUpThePluginBaseAndRegistersTheTable) {
  const char* argv[] = {"tools/rtcm-analyzer", "-rtcmfile", "x.rtcm3"};
  app::StartUpProcess(3, argv);

  {
    SCOPED_TRACE("registrations");
    EXPECT_EQ(DefaultCreateFactory().RegisteredNames(), test::TableNames());
    EXPECT_TRUE(DefaultCreateFactory().GetBean("anything").IsEmpty());
  }
  {
    SCOPED_TRACE("the default executor runs in scan mode");
    tasks::MultiGroupTask& ex = tasks::DefaultWorkers();
    EXPECT_EQ(ex.workType.load(), tasks::kWorkTypeScan);
    EXPECT_EQ(ex.started(), 1);
    EXPECT_EQ(ex.isTerminated(), 0);
    EXPECT_EQ(ex.config_max_work_num.load(), 128);
    EXPECT_EQ(ex.config_min_work_num.load(), 20);
    EXPECT_EQ(ex.channel_max_queue_size.load(), 8192);
    std::promise<void> ran;
    ASSERT_FALSE(
        ex.PostTaskArgs("startup-test", [&ran](tasks::MultiGroupTaskRec&) { ran.set_value(); }));
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  }
  {
    SCOPED_TRACE("plug-in base");
    const PlgBaseShared& s = PlgBaseState();
    EXPECT_EQ(s.plugGroup, syncx::GlobalGroupMap().CheckGetGroup("plugs"));
    ASSERT_NE(s.subscriber, nullptr);
    EXPECT_EQ(s.subscriber->DispMode.load(), 1);
    EXPECT_EQ(s.subscriber->task, &tasks::DefaultWorkers());
    ASSERT_NE(s.varsList, nullptr);
    ASSERT_NE(s.startList, nullptr);
    EXPECT_NE(s.varsList, s.startList);
    for (const auto& l : {s.varsList, s.startList}) {
      for (int i = 0; i < 1025; ++i) l->Push({base::Value(i)});
      EXPECT_EQ(l->Count(), 1024) << "bounded at 1024";
    }
    EXPECT_EQ(s.exeName, "rtcm-analyzer");
    EXPECT_EQ(s.exeDir, base::GetExecuteFileDirectory().value);
    EXPECT_FALSE(s.exeDir.empty());
  }
  {
    SCOPED_TRACE("network family");
    ASSERT_NE(DefaultServeMux(), nullptr);
    EXPECT_EQ(DefaultServeMux()->Len(), 0u);
    auto [v, ok] = ProcessVars().Load(std::string(kCmdAddrKey));
    ASSERT_TRUE(ok);
    auto fn = syncx::MapObject<CmdAddrFunc>(v);
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ((*fn)(), "");
  }
  {
    SCOPED_TRACE("a second registration of a registered name");
    testing::internal::CaptureStderr();
    base::Error err = DefaultCreateFactory().RegisterCreate("core.cmd", CreatePlgAppVarsFunc);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "core.cmd is registed\n");
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), "core.cmd is registed!");
    base::Result<base::Value> made = DefaultCreateFactory().GetCreateFunc("core.cmd")({"c"});
    EXPECT_NE(PlugAs<CoreCmdCltPlug>(made.value), nullptr) << "the first function stays";
    EXPECT_EQ(DefaultCreateFactory().RegisteredNames(), test::TableNames());
  }
}

}  // namespace
}  // namespace plugins
