#include "cli/batch.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/export/destination.h"
#include "cli/commands.h"
#include "cli/export_common.h"
#include "platform/processes.h"
#include "platform/regular_file.h"
#include "swf/movie.h"

namespace fw::cli {

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizer reserves terabytes of address space
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// --- Paths in the report --------------------------------------------------------

// File names are bytes; JSON strings are Unicode. A name that is valid UTF-8 is
// written as it is; any other gets its bytes in base64 beside a readable form with
// U+FFFD for each bad byte, and the bytes are what counts when reading back.
bool IsUtf8(const std::string& s) { return QString::fromUtf8(s).toUtf8() == QByteArray::fromStdString(s); }

void PutPath(QJsonObject& o, const char* key, const std::string& path) {
  o[key] = QString::fromUtf8(path);
  if (!IsUtf8(path))
    o[QString(key) + "_base64"] = QString::fromLatin1(QByteArray::fromStdString(path).toBase64());
}

std::string GetPath(const QJsonObject& o, const char* key) {
  const QJsonValue raw = o[QString(key) + "_base64"];
  if (raw.isString()) return QByteArray::fromBase64(raw.toString().toLatin1()).toStdString();
  return o[key].toString().toStdString();
}

// --- Finding the movies -----------------------------------------------------------

struct Movie {
  std::string input;  // the path reported: as given, or the folder given joined with the way down
  std::string dest;   // the folder its files go to; empty: beside it
  enum class Plan { kConvert, kSkip, kFail } plan = Plan::kConvert;
  std::string reason;  // why it is skipped or failed without being tried
};

bool HasSwfExtension(const std::string& name) {
  if (name.size() < 5) return false;
  std::string ext = name.substr(name.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".swf";
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool Inside(const fs::path& path, const fs::path& root) {
  auto r = root.begin(), p = path.begin();
  for (; r != root.end(); ++r, ++p)
    if (p == path.end() || *p != *r) return false;
  return true;
}

// The movies of one folder given on the command line, in name order. Links to files
// are followed while they stay inside the folder; links to folders are not taken,
// so the walk neither leaves the folder nor goes round in a loop.
void WalkFolder(const std::string& root, const BatchOptions& o, std::vector<Movie>& out, std::vector<std::string>& problems) {
  std::error_code ec;
  const fs::path real_root = fs::canonical(root, ec);
  struct Pending {
    std::string path, rel;
  };
  std::vector<Pending> stack{{root, ""}};
  while (!stack.empty()) {
    Pending folder = stack.back();
    stack.pop_back();
    std::vector<std::string> names;
    fs::directory_iterator it(folder.path, ec), end;
    if (ec) {
      problems.push_back(folder.path + ": " + ec.message());
      continue;
    }
    for (; it != end; it.increment(ec)) names.push_back(it->path().filename().string());
    if (ec) problems.push_back(folder.path + ": " + ec.message());
    std::sort(names.begin(), names.end());
    std::vector<Pending> below;
    for (const std::string& name : names) {
      const std::string path = Join(folder.path, name);
      const fs::file_status st = fs::symlink_status(path, ec);
      if (fs::is_directory(st)) {
        if (o.recursive) below.push_back({path, Join(folder.rel, name)});
        continue;
      }
      if (!HasSwfExtension(name)) continue;
      Movie m;
      m.input = path;
      if (!o.dest.empty()) m.dest = Join(o.dest, folder.rel);
      if (fs::is_symlink(st)) {
        const fs::path target = fs::canonical(path, ec);
        // A link that leads nowhere is tried, and fails like any unreadable file.
        if (!ec && !Inside(target, real_root)) {
          m.plan = Movie::Plan::kSkip;
          m.reason = "a link to " + target.string() + ", outside " + root;
        } else if (!ec && fs::is_directory(target, ec)) {
          continue;
        } else if (!ec && !fs::is_regular_file(target, ec)) {
          m.plan = Movie::Plan::kSkip;
          m.reason = "a link to something not a regular file";
        }
      } else if (!fs::is_regular_file(st)) {
        m.plan = Movie::Plan::kSkip;
        m.reason = "not a regular file";
      }
      out.push_back(std::move(m));
    }
    // Depth first, in name order.
    stack.insert(stack.end(), below.rbegin(), below.rend());
  }
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

// What every file of the movie's conversion is named from: its folder and its name
// without the extension.
std::string OutputStem(const Movie& m) {
  const std::string folder = m.dest.empty() ? exporter::MovieFolder(m.input) : Join(m.dest, "");
  return folder + BaseName(m.input);
}

std::vector<Movie> FindMovies(const BatchOptions& o, std::vector<std::string>& problems) {
  std::vector<Movie> found;
  for (std::string input : o.inputs) {
    while (input.size() > 1 && input.back() == '/') input.pop_back();
    std::error_code ec;
    if (fs::is_directory(input, ec)) {
      WalkFolder(input, o, found, problems);
    } else {
      // A file named on the command line is tried whatever its name, and a missing
      // one fails in the report like an unreadable one; a FIFO or a device is not
      // opened (that could wait for ever).
      Movie m;
      m.input = input;
      m.dest = o.dest;
      struct stat st {};
      if (::stat(input.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        m.plan = Movie::Plan::kFail;
        m.reason = platform::NotARegularFile(input);
      }
      found.push_back(std::move(m));
    }
  }
  // The same movie reached twice is converted once; two movies that would write the
  // same files (a.swf and a.SWF, or equal names in two folders given) are not both
  // converted: the second fails and says why.
  std::vector<Movie> movies;
  std::map<std::string, std::string> stems;  // normalised stem -> input that owns it
  std::set<std::pair<std::string, std::string>> seen;
  for (Movie& m : found) {
    if (m.plan == Movie::Plan::kConvert) {
      std::error_code ec;
      const fs::path real = fs::weakly_canonical(m.input, ec);
      const std::string stem = fs::path(OutputStem(m)).lexically_normal().string();
      if (!seen.insert({ec ? m.input : real.string(), stem}).second) continue;
      auto [it, fresh] = stems.emplace(stem, m.input);
      if (!fresh) {
        m.plan = Movie::Plan::kFail;
        m.reason = "its files would replace those of " + it->second;
      }
    }
    movies.push_back(std::move(m));
  }
  return movies;
}

// --- The report ----------------------------------------------------------------

struct Output {
  std::string path;
  int64_t bytes = 0;
};

// The last line that said how a movie went, for --resume.
struct Earlier {
  bool done = false;  // converted, in full or as far as the movie goes
  std::vector<Output> outputs;
};

// A report line longer than this is passed over: no movie's line comes near it, and
// a file of one endless line must not be taken into memory.
constexpr size_t kMaxReportLine = size_t{4} << 20;

// Reads the lines a report holds, from where the last call stopped to the last
// whole line, a bounded line at a time; lines that another run appends meanwhile
// come with the next call. A line that does not parse (the one a crash cut short)
// or is too long is passed over.
class ReportReader {
 public:
  // Starts at the report's end, so only lines written from now on are read; at the
  // beginning with `from_start`. Returns false with the reason when the report is
  // there but not a regular file.
  bool Open(const std::string& path, bool from_start, std::string& error) {
    fd_ = platform::OpenRegularFile(path, O_RDONLY, error);
    if (fd_ < 0) {
      error = path + ": " + error;
      return false;
    }
    struct stat st {};
    if (!from_start && ::fstat(fd_, &st) == 0) offset_ = st.st_size;
    return true;
  }
  ~ReportReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  void ReadNew(std::map<std::string, Earlier>& into) {
    if (fd_ < 0) return;
    std::string line;
    bool too_long = false;
    off_t at = offset_;
    char buf[65536];
    for (;;) {
      const ssize_t n = ::pread(fd_, buf, sizeof buf, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] != '\n') {
          if (line.size() < kMaxReportLine)
            line.push_back(buf[i]);
          else
            too_long = true;
          continue;
        }
        if (!too_long) Take(line, into);
        line.clear();
        too_long = false;
        offset_ = at + i + 1;  // a line is read once it is whole
      }
      at += n;
    }
  }

 private:
  static void Take(const std::string& line, std::map<std::string, Earlier>& into) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return;
    const QJsonObject o = doc.object();
    const QString status = o["status"].toString();
    if (status != "ok" && status != "partial" && status != "failed") return;
    Earlier e;
    e.done = status != "failed";
    for (const QJsonValue v : o["outputs"].toArray()) {
      const QJsonObject f = v.toObject();
      e.outputs.push_back({GetPath(f, "path"), static_cast<int64_t>(f["bytes"].toDouble(-1))});
    }
    into[GetPath(o, "input")] = std::move(e);
  }
  int fd_ = -1;
  off_t offset_ = 0;
};

// True when `file` is named as this run names the movie's files: STEM + "." +
// extension for an animation, STEM + number + "." + extension for stills.
bool NamedAsThisRun(const std::string& file, const std::string& stem, const BatchOptions& o) {
  const std::string f = fs::path(file).lexically_normal().string();
  const std::string st = fs::path(stem).lexically_normal().string();
  if (f.compare(0, st.size(), st) != 0) return false;
  const std::string rest = f.substr(st.size());
  if (o.animated) return rest == "." + o.extension;
  const size_t dot = rest.find('.');
  if (dot == 0 || dot == std::string::npos || rest.substr(dot + 1) != o.extension) return false;
  return rest.find_first_not_of("0123456789") == dot;
}

// A movie an earlier line says is done: something was written, and every file is
// still there at its size, named as this run would name it.
bool StillThere(const Earlier& e, const std::string& stem, const BatchOptions& o) {
  if (!e.done || e.outputs.empty()) return false;
  for (const Output& f : e.outputs) {
    struct stat st {};
    if (::stat(f.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != f.bytes) return false;
    if (!NamedAsThisRun(f.path, stem, o)) return false;
  }
  return true;
}

// Appends whole lines, each with one write and made durable before the next movie is
// counted done, so a crash or a power cut loses at most the movies in progress.
//
// It also tells runs sharing it apart: a run converting a movie holds a lock on one
// byte of the report, far beyond its end, chosen by the movie and how it is
// converted; the lock goes with the run however it ends.
class ReportFile {
 public:
  bool Open(const std::string& path, std::string& error) {
    // A FIFO would wait for a reader; a device is no report.
    fd_ = platform::OpenRegularFile(path, O_WRONLY | O_CREAT | O_APPEND, error);
    if (fd_ < 0) {
      error = path + ": " + error;
      return false;
    }
    // A line cut short by an earlier crash is ended, so the next one stands alone.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && st.st_size > 0) {
      int rd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      char last = '\n';
      if (rd >= 0 && ::pread(rd, &last, 1, st.st_size - 1) == 1 && last != '\n') Append("");
      if (rd >= 0) ::close(rd);
    }
    return true;
  }
  ~ReportFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Append(const std::string& line) {
    if (fd_ < 0) return true;
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return ::fdatasync(fd_) == 0 || errno == EINVAL;
  }

  // Takes the movie's lock without waiting; false when another run holds it. A
  // file system without such locks shares nothing and takes every movie.
  bool TryLock(off_t at) { return Lock(at, F_WRLCK) || errno != EAGAIN; }
  void Unlock(off_t at) { Lock(at, F_UNLCK); }
  // The byte of the movie's lock: the same in every run that converts the same
  // movie into the same files with the same options.
  static off_t LockByte(const std::string& key) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a: the same in every build
    for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
    return static_cast<off_t>((uint64_t{1} << 40) + (h >> 24));
  }

 private:
  bool Lock(off_t at, short type) {
    if (fd_ < 0) return true;
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = at;
    l.l_len = 1;
    if (::fcntl(fd_, F_OFD_SETLK, &l) == 0) return true;
    if (errno == EACCES) errno = EAGAIN;
    return false;
  }
  int fd_ = -1;
};

// --- Running the movies -----------------------------------------------------------

std::atomic<int> g_signal_count{0};
std::atomic<int> g_last_signal{0};
int g_wake_fd = -1;

void OnBatchSignal(int sig) {
  g_last_signal.store(sig);
  g_signal_count.fetch_add(1);
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(g_wake_fd, &c, 1);
}

struct Child {
  size_t index = 0;  // into the movie list
  pid_t pid = -1;
  int out = -1, err = -1;
  std::string out_text, err_text;
  std::chrono::steady_clock::time_point started;
};

// Reads what is waiting on `fd`; closes it and sets it to -1 at its end. Keeps at
// most 64 KiB of what a movie says.
void Drain(int& fd, std::string& into) {
  char buf[4096];
  ssize_t n = ::read(fd, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    ::close(fd);
    fd = -1;
    return;
  }
  if (into.size() < (64u << 10)) into.append(buf, static_cast<size_t>(n));
}


// Starts one movie's conversion: this program again, with the movie, its folder and
// the options every movie gets. In its own process group, so that a Ctrl-C reaches
// it once, through this process; it ends when this process ends.
bool Spawn(const Movie& m, const BatchOptions& o, Child& child, std::string& error) {
  std::vector<std::string> args{"framewell-cli", "convert"};
  if (!m.dest.empty()) args.insert(args.end(), {"--dest", m.dest});
  args.insert(args.end(), o.movie_args.begin(), o.movie_args.end());
  // The movie after "--": a name starting with a minus is no option.
  args.insert(args.end(), {"--json", "--", m.input});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    ::close(out[0]), ::close(out[1]);
    return false;
  }
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const rlim_t limit = static_cast<rlim_t>(o.max_memory_mib) << 20;
  const pid_t parent = ::getpid();
  // A Ctrl-C passed on between fork and exec would otherwise run this process's
  // handler in the child and be lost with it: held back until the child has the
  // default action again.
  sigset_t stops, before;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &stops, &before);
  const pid_t pid = ::fork();
  if (pid == 0) {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    ::sigaction(SIGINT, &plain, nullptr);
    ::sigaction(SIGTERM, &plain, nullptr);
    // Only calls that are safe between fork and exec.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(kExitCancelled);
    if (!kSanitized) {
      struct rlimit rl = {limit, limit};
      ::setrlimit(RLIMIT_AS, &rl);
    }
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv("/proc/self/exe", argv.data());
    ::_exit(127);
  }
  const int saved = errno;
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (null >= 0) ::close(null);
  ::close(out[1]), ::close(err[1]);
  if (pid < 0) {
    ::close(out[0]), ::close(err[0]);
    error = std::strerror(saved);
    return false;
  }
  child.pid = pid;
  child.out = out[0];
  child.err = err[0];
  child.started = std::chrono::steady_clock::now();
  return true;
}

// The pictures' pixels a movie will take (frames times frame area), from its header:
// the order the movies start in, longest first, so the run does not end waiting on
// one long movie started last. Unknown (unreadable files): 0.
double EstimateWork(const std::string& path) {
  swf::Header h;
  if (!swf::Movie::ReadHeader(path, h, nullptr)) return 0;
  const double area = std::abs(h.frame.width() * h.frame.height()) / 400.0;
  // A one-frame movie is taken over time, 30 pictures unless told otherwise.
  return area * (h.frame_count <= 1 ? 30 : h.frame_count);
}

// The messages a movie's conversion printed, without the program's name.
std::vector<std::string> Messages(const std::string& err) {
  std::vector<std::string> out;
  std::istringstream in(err);
  const std::string prefix = "framewell-cli: ";
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
    // A conversion runs under --max-memory: running out is that limit, not a fault.
    if (line == "std::bad_alloc") line = "the movie needs more memory than --max-memory allows";
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// A movie losing every picture says so for each; the report keeps the first few and
// the summary at the end.
std::string JoinMessages(const std::vector<std::string>& lines) {
  constexpr size_t kHead = 3, kTail = 2;
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines.size() > kHead + kTail + 1 && i == kHead) {
      out += "; ... " + std::to_string(lines.size() - kHead - kTail) + " more";
      i = lines.size() - kTail - 1;
      continue;
    }
    out += (out.empty() ? "" : "; ") + lines[i];
  }
  return out;
}

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}

std::string SignalName(int sig) {
  const char* name = sigabbrev_np(sig);
  return name ? std::string("SIG") + name : std::to_string(sig);
}

// Read only from a regular file: opening a pipe would wait for a writer.
QJsonObject MovieFacts(const Movie& m) {
  QJsonObject facts;
  struct stat st {};
  if (::stat(m.input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return facts;
  facts["bytes"] = static_cast<double>(st.st_size);
  swf::Header h;
  if (swf::Movie::ReadHeader(m.input, h, nullptr)) facts["version"] = h.version;
  return facts;
}

QJsonObject BaseLine(const Movie& m, const char* status, const std::string& reason) {
  QJsonObject line;
  PutPath(line, "input", m.input);
  line["status"] = status;
  line["reason"] = QString::fromUtf8(reason);
  // What a skipped entry is was not looked at: it may lie outside the folder.
  if (std::string(status) != "skipped") line["movie"] = MovieFacts(m);
  return line;
}

// Turns what a finished conversion left behind into its report line.
QJsonObject Finished(const Movie& m, const Child& c, int wait_status, bool cancelling, bool& cancelled,
                     int& pictures) {
  cancelled = false;
  pictures = 0;
  const std::vector<std::string> said = Messages(c.err_text);
  std::string reason;
  const int code = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  // The Ctrl-C passed on reaches a conversion before it is ready for it (still
  // opening its movie) as its end, or it stops on it: either way it was cancelled.
  if (cancelling && (WIFSIGNALED(wait_status) || code == kExitCancelled)) {
    cancelled = true;
    reason = "cancelled";
  } else if (WIFSIGNALED(wait_status)) {
    reason = "the conversion ended on signal " + SignalName(WTERMSIG(wait_status));
  } else if (code == kExitCancelled) {
    reason = "cancelled from outside";
  } else if (code == 127) {
    reason = "the conversion could not be started (too little --max-memory?)";
  } else if (code != kExitOk && code != kExitPartial) {
    reason = said.empty() ? "failed with code " + std::to_string(code) : JoinMessages(said);
  }
  // The report names the movie already.
  if (reason.compare(0, m.input.size() + 2, m.input + ": ") == 0) reason.erase(0, m.input.size() + 2);
  const char* status = !reason.empty() ? "failed" : code == kExitPartial ? "partial" : "ok";
  if (code == kExitPartial) {
    reason = JoinMessages(said);
    for (const std::string& s : said)
      if (s.find("ends early") != std::string::npos) reason = s.compare(0, 9, "warning: ") == 0 ? s.substr(9) : s;
  }
  QJsonObject line = BaseLine(m, status, reason);
  if (code == kExitOk && !said.empty()) {
    QJsonArray notes;
    for (const std::string& s : said) notes.append(QString::fromUtf8(s));
    line["notes"] = notes;
  }
  // The conversion's own JSON line: the last line it printed.
  std::string last;
  std::istringstream in(c.out_text);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) last = l;
  const QJsonObject result = QJsonDocument::fromJson(QByteArray::fromStdString(last)).object();
  // Its file names went through UTF-8; the stem they start with is put back as bytes.
  const std::string stem = OutputStem(m);
  const std::string shown_stem = QString::fromUtf8(stem).toStdString();
  QJsonArray outputs;
  for (const QJsonValue v : result["files"].toArray()) {
    std::string file = v.toString().toStdString();
    if (file.compare(0, shown_stem.size(), shown_stem) == 0) file = stem + file.substr(shown_stem.size());
    QJsonObject f;
    PutPath(f, "path", file);
    struct stat st {};
    f["bytes"] = ::stat(file.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : -1.0;
    outputs.append(f);
  }
  line["outputs"] = outputs;
  // Nothing written is not done, whatever the conversion's code said: kept files
  // (--no-clobber) are skipped, anything else failed.
  if (outputs.isEmpty() && line["status"].toString() != "failed") {
    const bool kept = std::any_of(said.begin(), said.end(), [](const std::string& s) {
      return s == kAllKeptText;
    });
    line["status"] = kept ? "skipped" : "failed";
    line["reason"] = QString::fromUtf8(said.empty() ? std::string("nothing written") : JoinMessages(said));
    line.remove("notes");
  }
  pictures = result["pictures"].toInt();
  line["pictures"] = pictures;
  line["frames"] = result["frames"].toInt();
  line["seconds"] = std::round(std::chrono::duration<double>(std::chrono::steady_clock::now() - c.started).count() *
                               1000.0) / 1000.0;
  QJsonObject facts = line["movie"].toObject();
  const QJsonObject told = result["movie"].toObject();
  for (auto it = told.begin(); it != told.end(); ++it) facts[it.key()] = it.value();
  line["movie"] = facts;
  return line;
}

std::string Clock(double seconds) {
  const long s = std::lround(std::max(0.0, seconds));
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%02ld:%02ld", s / 60, s % 60);
  return text;
}

// One line on the terminal for the whole run, redrawn in place. The time left is estimated from the movies converted so far, not counting those
// decided without converting.
class Progress {
 public:
  Progress(bool shown, size_t total) : shown_(shown), total_(total), start_(std::chrono::steady_clock::now()) {}
  void Update(size_t done, size_t converted, size_t to_convert, int64_t pictures, size_t failed) {
    if (!shown_) return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string left = "--:--";
    if (converted > 0 && converted < to_convert)
      left = Clock(elapsed / static_cast<double>(converted) * static_cast<double>(to_convert - converted));
    if (converted >= to_convert) left = Clock(0);
    char text[256];
    std::snprintf(text, sizeof text, "%zu/%zu movies  %lld pictures  %s elapsed  %s left%s", done, total_,
                  static_cast<long long>(pictures), Clock(elapsed).c_str(), left.c_str(),
                  failed ? ("  " + std::to_string(failed) + " failed").c_str() : "");
    if (drawn_ && text == shown_text_) return;
    std::fprintf(stderr, "\r\033[K%s", text);
    std::fflush(stderr);
    shown_text_ = text;
    drawn_ = true;
  }
  // Makes room for a message above the line.
  void Clear() {
    if (drawn_) std::fprintf(stderr, "\r\033[K");
    drawn_ = false;
  }
  void End() {
    if (drawn_) std::fprintf(stderr, "\n");
    drawn_ = false;
  }

 private:
  bool shown_;
  size_t total_;
  std::chrono::steady_clock::time_point start_;
  bool drawn_ = false;
  std::string shown_text_;
};

// Where each movie's line goes: the report file, standard output (the files written,
// or the lines themselves with --json), failures on standard error, and the
// progress line on a terminal.
class Recorder {
 public:
  Recorder(const BatchOptions& o, ReportFile& file, size_t total)
      : o_(o),
        file_(file),
        total_(total),
        terminal_(StderrIsTerminal() && !o.json && !o.quiet),
        progress_(terminal_, total) {}

  void Record(const QJsonObject& line) {
    const std::string text = QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString();
    if (!file_.Append(text) && !report_broken_) {
      report_broken_ = true;
      Say(o_.report + ": " + std::strerror(errno));
    }
    const QString status = line["status"].toString();
    if (status == "failed" || status == "partial") {
      ++(status == "failed" ? failed_ : partial_);
      Say(GetPath(line, "input") + ": " + (status == "partial" ? "warning: " : "") +
          line["reason"].toString().toStdString());
    }
    if (o_.json) {
      std::printf("%s\n", text.c_str());
    } else if (!StdoutIsTerminal()) {
      for (const QJsonValue v : line["outputs"].toArray())
        std::printf("%s\n", ListedName(GetPath(v.toObject(), "path")).c_str());
    }
    std::fflush(stdout);
    ++done_;
    Tick();
  }
  void Converted(int pictures) {
    ++converted_;
    pictures_ += pictures;
  }
  void SetToConvert(size_t n) { to_convert_ = n; }
  void Tick() { progress_.Update(done_, converted_, to_convert_, pictures_, failed_); }
  // A message above the progress line.
  void Say(const std::string& message) {
    progress_.Clear();
    print_error(message);
  }
  // The summary on a terminal, and the exit code.
  int Finish(bool cancelled, bool trouble) {
    progress_.End();
    if (terminal_)
      std::fprintf(stderr, "%zu of %zu movies done, %zu failed, %lld pictures%s%s\n", done_, total_, failed_,
                   static_cast<long long>(pictures_),
                   partial_ ? (", " + std::to_string(partial_) + " ended early").c_str() : "",
                   cancelled ? "; cancelled" : "");
    if (cancelled) {
      print_error("cancelled");
      return kExitCancelled;
    }
    if (failed_ > 0 || report_broken_ || trouble) return kExitFailed;
    return partial_ > 0 ? kExitPartial : kExitOk;
  }

 private:
  const BatchOptions& o_;
  ReportFile& file_;
  size_t total_;
  bool terminal_;
  Progress progress_;
  size_t done_ = 0, failed_ = 0, partial_ = 0, converted_ = 0, to_convert_ = 0;
  int64_t pictures_ = 0;
  bool report_broken_ = false;
};

// What runs sharing a report know of each other's work: the lines read so far,
// and the locks on the movies being converted.
struct Sharing {
  ReportFile& file;
  ReportReader reader;
  std::map<std::string, Earlier> earlier;
  bool shared = false;  // a report is given
};

// The key of a movie's lock: the movie, where its files go and how it is converted.
std::string LockKey(const Movie& m, const BatchOptions& o) {
  std::error_code ec;
  std::string key = fs::weakly_canonical(m.input, ec).string();
  if (ec) key = m.input;
  key += '\n' + fs::absolute(OutputStem(m), ec).lexically_normal().string();
  for (const std::string& a : o.movie_args) key += '\0' + a;
  return key;
}

// Decides what is not converted (done in an earlier run, its folder cannot be made)
// and returns the rest, longest first.
std::vector<size_t> Plan(std::vector<Movie>& movies, const BatchOptions& o, Sharing& sharing) {
  std::map<std::string, Earlier>& earlier = sharing.earlier;
  if (o.resume) sharing.reader.ReadNew(earlier);
  std::vector<size_t> queue;
  std::vector<double> work(movies.size(), 0.0);
  for (size_t i = 0; i < movies.size(); ++i) {
    Movie& m = movies[i];
    if (m.plan == Movie::Plan::kConvert && o.resume) {
      auto it = earlier.find(m.input);
      if (it != earlier.end() && StillThere(it->second, OutputStem(m), o)) {
        m.plan = Movie::Plan::kSkip;
        m.reason = "converted in an earlier run";
      }
    }
    if (m.plan == Movie::Plan::kConvert && !m.dest.empty()) {
      std::error_code ec;
      fs::create_directories(m.dest, ec);
      if (ec) {
        m.plan = Movie::Plan::kFail;
        m.reason = m.dest + ": " + ec.message();
      }
    }
    if (m.plan != Movie::Plan::kConvert) continue;
    queue.push_back(i);
    work[i] = EstimateWork(m.input);
  }
  std::stable_sort(queue.begin(), queue.end(), [&](size_t a, size_t b) { return work[a] > work[b]; });
  return queue;
}

// Converts the queued movies, `--jobs` at a time, each in its own process. Ctrl-C or
// SIGTERM: no new movie starts, each one running is told as it would be by itself
// (a second signal ends them at once), and the run ends when they have; a movie so
// stopped has no line, so a resumed run converts it. Returns false when a
// conversion could not be started: the movies running finish, the rest are left for
// a later run.
//
// A movie whose lock another run sharing the report holds is left for later; once
// its lock is taken, a line another run wrote meanwhile saying it is done skips it.
bool ConvertAll(const std::vector<size_t>& queue, const std::vector<Movie>& movies, const BatchOptions& o,
                Recorder& recorder, Sharing& sharing) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    recorder.Say(std::string("cannot wait for the movies: ") + std::strerror(errno));
    return false;
  }
  g_wake_fd = wake[1];
  struct sigaction on_signal {}, previous_int {}, previous_term {};
  on_signal.sa_handler = OnBatchSignal;
  sigemptyset(&on_signal.sa_mask);
  ::sigaction(SIGINT, &on_signal, &previous_int);
  ::sigaction(SIGTERM, &on_signal, &previous_term);

  const size_t jobs = static_cast<size_t>(o.jobs > 0 ? o.jobs : fw::platform::UsableProcessorCount());
  std::vector<Child> running;
  std::vector<off_t> locks(movies.size(), 0);
  std::deque<size_t> waiting;  // movies another run is converting
  size_t next = 0;
  int forwarded = 0;
  bool started_all = true;
  // The next movie this run may convert, with its lock taken; none when every one
  // left is another run's for now.
  auto take = [&](size_t& index) {
    for (size_t tries = waiting.size(); tries > 0; --tries) {
      index = waiting.front();
      waiting.pop_front();
      if (sharing.file.TryLock(locks[index])) return true;
      waiting.push_back(index);
    }
    while (next < queue.size()) {
      index = queue[next++];
      locks[index] = ReportFile::LockByte(LockKey(movies[index], o));
      if (sharing.file.TryLock(locks[index])) return true;
      waiting.push_back(index);
    }
    return false;
  };
  while (next < queue.size() || !running.empty() || !waiting.empty()) {
    const int signals_seen = g_signal_count.load();
    size_t index = 0;
    while (signals_seen == 0 && started_all && running.size() < jobs && take(index)) {
      const Movie& m = movies[index];
      if (sharing.shared) {
        sharing.reader.ReadNew(sharing.earlier);
        auto it = sharing.earlier.find(m.input);
        if (it != sharing.earlier.end() && StillThere(it->second, OutputStem(m), o)) {
          recorder.Record(BaseLine(m, "skipped", "converted by another run"));
          sharing.file.Unlock(locks[index]);
          continue;
        }
      }
      Child c;
      c.index = index;
      std::string error;
      if (!Spawn(m, o, c, error)) {
        sharing.file.Unlock(locks[index]);
        recorder.Say("cannot start a conversion: " + error);
        started_all = false;
        break;
      }
      running.push_back(std::move(c));
    }
    if (signals_seen > 0 || !started_all) {
      next = queue.size();
      waiting.clear();
    }
    for (; forwarded < signals_seen; ++forwarded)
      for (const Child& c : running) ::kill(c.pid, g_last_signal.load());
    if (running.empty() && waiting.empty()) break;

    std::vector<pollfd> fds{{wake[0], POLLIN, 0}};
    for (const Child& c : running) {
      if (c.out >= 0) fds.push_back({c.out, POLLIN, 0});
      if (c.err >= 0) fds.push_back({c.err, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), 500) > 0 && fds[0].revents) {
      char buf[64];
      while (::read(wake[0], buf, sizeof buf) > 0) {
      }
    }
    for (Child& c : running) {
      for (const pollfd& p : fds) {
        if (!p.revents) continue;
        if (p.fd == c.out && c.out >= 0) Drain(c.out, c.out_text);
        if (p.fd == c.err && c.err >= 0) Drain(c.err, c.err_text);
      }
    }
    // A movie whose process closed both pipes has ended, or is about to.
    for (auto it = running.begin(); it != running.end();) {
      if (it->out >= 0 || it->err >= 0) {
        ++it;
        continue;
      }
      int status = 0;
      while (::waitpid(it->pid, &status, 0) < 0 && errno == EINTR) {
      }
      bool cancelled = false;
      int pictures = 0;
      QJsonObject line = Finished(movies[it->index], *it, status, g_signal_count.load() > 0, cancelled, pictures);
      recorder.Converted(pictures);
      if (!cancelled) recorder.Record(line);
      // Another run waiting for the movie finds its line now.
      sharing.file.Unlock(locks[it->index]);
      it = running.erase(it);
    }
    recorder.Tick();
  }
  ::sigaction(SIGINT, &previous_int, nullptr);
  ::sigaction(SIGTERM, &previous_term, nullptr);
  ::close(wake[0]);
  ::close(wake[1]);
  g_wake_fd = -1;
  return started_all;
}

}  // namespace

int RunBatch(const BatchOptions& o) {
  std::vector<std::string> problems;
  std::vector<Movie> movies = FindMovies(o, problems);
  for (const std::string& p : problems) print_error(p);
  if (movies.empty()) print_error("no movie found (*.swf" + std::string(o.recursive ? "" : "; --recursive looks below") + ")");

  // The destination is made as for one movie (one level, its parent must exist);
  // the folders below it as the movies need them.
  if (!o.dest.empty()) {
    exporter::ExportSettings folder;
    folder.output_option = exporter::OutputOption::kToFolder;
    folder.output_dir = o.dest;
    const exporter::DestinationCheck check = exporter::CheckDestination(folder);
    if (!check.accepted) {
      print_error(Trim(check.message) + " (" + o.dest + ")" + (check.reason.empty() ? "" : ": " + check.reason));
      return kExitFailed;
    }
  }
  ReportFile report;
  Sharing sharing{report, {}, {}, !o.report.empty()};
  std::string error;
  if (sharing.shared &&
      (!report.Open(o.report, error) || !sharing.reader.Open(o.report, /*from_start=*/o.resume, error))) {
    print_error(error);
    return kExitFailed;
  }

  const std::vector<size_t> queue = Plan(movies, o, sharing);
  Recorder recorder(o, report, movies.size());
  recorder.SetToConvert(queue.size());
  for (const Movie& m : movies)
    if (m.plan != Movie::Plan::kConvert)
      recorder.Record(BaseLine(m, m.plan == Movie::Plan::kSkip ? "skipped" : "failed", m.reason));
  const bool started_all = ConvertAll(queue, movies, o, recorder, sharing);
  return recorder.Finish(g_signal_count.load() > 0, !started_all || !problems.empty());
}

}  // namespace fw::cli
