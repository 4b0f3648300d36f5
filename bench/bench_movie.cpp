// Reading a movie's header: bounded to 264 bytes whatever the movie's size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "app/movie/swf_parser.h"

static void BM_ReadRect_Sample(benchmark::State& state) {
  std::string path = std::string(FW_SOURCE_DIR) + "/samples/demo.swf";
  for (auto _ : state) {
    fw::movie::TSWFParser p;
    benchmark::DoNotOptimize(p.ReadRect(path));
  }
}
BENCHMARK(BM_ReadRect_Sample);
