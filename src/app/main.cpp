#include "app/analyzer_run.h"
#include "base/process.h"

int main(int argc, char** argv) {
  base::InitProcessState(argc, argv);
  return app::AnalyzerMain(argc, argv);
}
