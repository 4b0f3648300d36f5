// framewell-cli convert over the reference corpus (../shared/corpus, every .swf
// below it) with --jobs 1 and --jobs 8, in this order in one run: the wall time
// (and "speedup", the first's time over this one's), and the memory of the whole
// run: "peak_total_MiB", the largest sum of the resident memory of the run's
// processes at one moment (sampled every 10 ms), and "peak_movie_MiB", the largest
// single process.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string kCorpus = FW_SHARED_DIR "/corpus";

// The parent of `pid` from /proc/PID/stat (the field after the name in brackets);
// -1 once the process has gone.
pid_t ParentOf(const std::string& pid) {
  char stat[1024] = {0};
  FILE* f = std::fopen(("/proc/" + pid + "/stat").c_str(), "r");
  if (!f) return -1;
  const size_t n = std::fread(stat, 1, sizeof stat - 1, f);
  std::fclose(f);
  const char* close = std::strrchr(stat, ')');
  if (n == 0 || !close) return -1;
  char state = 0;
  int parent = -1;
  return std::sscanf(close + 1, " %c %d", &state, &parent) == 2 ? parent : -1;
}

int64_t ResidentBytes(const std::string& pid) {
  FILE* f = std::fopen(("/proc/" + pid + "/statm").c_str(), "r");
  if (!f) return 0;
  long long size = 0, resident = 0;
  if (std::fscanf(f, "%lld %lld", &size, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * sysconf(_SC_PAGESIZE);
}

// The run's process and its children, summed.
void Sample(pid_t run, int64_t& total, int64_t& largest) {
  total = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& e = *it;
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::stoi(name) != run && ParentOf(name) != run) continue;
    const int64_t bytes = ResidentBytes(name);
    total += bytes;
    largest = std::max(largest, bytes);
  }
}

double g_one_job_seconds = 0;

void BM_ConvertCorpus(benchmark::State& state) {
  if (!fs::is_directory(kCorpus)) {
    state.SkipWithError("no corpus at ../shared/corpus");
    return;
  }
  const int jobs = static_cast<int>(state.range(0));
  int64_t movies = 0;
  for (const auto& e : fs::recursive_directory_iterator(kCorpus))
    if (e.is_regular_file() && e.path().extension() == ".swf") ++movies;
  const std::string out = fs::temp_directory_path() / ("fw-bench-batch-" + std::to_string(::getpid()));
  for (auto _ : state) {
    fs::remove_all(out);
    fs::create_directory(out);
    const std::string dest = out + "/gifs", report = out + "/report.jsonl", jobs_text = std::to_string(jobs);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      std::freopen("/dev/null", "w", stdout);
      ::execl(FW_CLI, "framewell-cli", "convert", kCorpus.c_str(), "--recursive", "--dest", dest.c_str(), "--report",
              report.c_str(), "--jobs", jobs_text.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::atomic<bool> done{false};
    int64_t peak_total = 0, peak_movie = 0;
    std::thread sampler([&] {
      while (!done.load()) {
        int64_t total = 0;
        Sample(pid, total, peak_movie);
        peak_total = std::max(peak_total, total);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    int status = 0;
    ::waitpid(pid, &status, 0);
    done.store(true);
    sampler.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);

    std::ifstream in(report);
    int64_t ok = 0;
    for (std::string line; std::getline(in, line);) ok += line.find("\"status\":\"ok\"") != std::string::npos;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || ok != movies)
      state.SkipWithError("not every movie converted");
    if (jobs == 1) g_one_job_seconds = seconds;
    state.counters["movies_ok"] = static_cast<double>(ok);
    state.counters["peak_total_MiB"] = static_cast<double>(peak_total) / (1 << 20);
    state.counters["peak_movie_MiB"] = static_cast<double>(peak_movie) / (1 << 20);
    if (g_one_job_seconds > 0) state.counters["speedup"] = g_one_job_seconds / seconds;
  }
  fs::remove_all(out);
}
BENCHMARK(BM_ConvertCorpus)->Arg(1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
