#include "app/analyzer_run.h"
#include "app/startup.h"

int main(int argc, char** argv) {
  app::StartUpProcess(argc, argv);
  return app::AnalyzerMain(argc, argv);
}
