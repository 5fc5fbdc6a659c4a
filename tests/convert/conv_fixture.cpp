#include "tests/convert/conv_fixture.h"

extern "C" {
#include <paradox.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace convtest {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "convtest-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

Snapshot TakeSnapshot(const std::string& dir) {
  Snapshot s;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    s[fs::relative(e.path(), dir).string()] = text.str();
  }
  return s;
}

std::vector<Change> Compare(const Snapshot& before, const Snapshot& after) {
  std::vector<Change> changes;
  for (const auto& [name, bytes] : before) {
    auto it = after.find(name);
    if (it == after.end()) {
      changes.push_back({name, 0, bytes.size()});
      continue;
    }
    const std::string& now = it->second;
    if (now.size() != bytes.size()) {
      changes.push_back({name, 0, std::max(now.size(), bytes.size())});
      continue;
    }
    for (size_t i = 0; i < bytes.size();) {
      if (bytes[i] == now[i]) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < bytes.size() && bytes[j] != now[j]) ++j;
      changes.push_back({name, i, j - i});
      i = j;
    }
  }
  for (const auto& [name, bytes] : after)
    if (!before.count(name)) changes.push_back({name, 0, bytes.size()});
  return changes;
}

int PxTable::FieldIndex(const std::string& name) const {
  for (size_t i = 0; i < Fields.size(); ++i)
    if (Fields[i].Name == name) return static_cast<int>(i);
  return -1;
}

std::pair<int, int> FieldSpan(const PxTable& t, const std::string& name) {
  int i = t.FieldIndex(name);
  if (i < 0) throw std::runtime_error("no field " + name);
  return {t.Fields[i].Offset, t.Fields[i].Length};
}

PxTable ReadWithPxlib(const std::string& dbPath) {
  static bool booted = [] {
    PX_boot();
    // PX_boot sets the locale from the environment; numbers must keep '.'.
    setlocale(LC_NUMERIC, "C");
    return true;
  }();
  (void)booted;
  PxTable t;
  FILE* fp = std::fopen(dbPath.c_str(), "rb");
  if (!fp) {
    ADD_FAILURE() << "cannot open " << dbPath;
    return t;
  }
  pxdoc_t* doc = PX_new();
  if (PX_open_fp(doc, fp) < 0) {
    ADD_FAILURE() << "pxlib cannot open " << dbPath;
    PX_delete(doc);
    std::fclose(fp);
    return t;
  }
  int n = PX_get_num_fields(doc);
  pxfield_t* pf = PX_get_fields(doc);
  int offset = 0;
  for (int i = 0; i < n; ++i) {
    t.Fields.push_back({pf[i].px_fname, pf[i].px_ftype, pf[i].px_flen, offset});
    offset += pf[i].px_flen;
  }
  int recsize = PX_get_recordsize(doc);
  std::vector<char> buf(recsize + 8);  // pxlib reads 8 bytes of a 4-byte field
  int count = PX_get_num_records(doc);
  for (int r = 0; r < count; ++r) {
    if (!PX_get_record(doc, r, buf.data())) {
      ADD_FAILURE() << "pxlib cannot read record " << r << " of " << dbPath;
      break;
    }
    std::vector<PxValue> values;
    for (const auto& f : t.Fields) {
      PxValue v;
      char* data = buf.data() + f.Offset;
      bool zero = true;
      for (int k = 0; k < f.Length; ++k) zero = zero && data[k] == 0;
      v.Blank = zero;
      if (!zero) {
        switch (f.Type) {
          case pxfAlpha: {
            char* s = nullptr;
            if (PX_get_data_alpha(doc, data, f.Length, &s) > 0 && s) {
              v.Text = s;
              doc->free(doc, s);
            }
            break;
          }
          case pxfShort: {
            short sv = 0;
            PX_get_data_short(doc, data, f.Length, &sv);
            v.Int = sv;
            break;
          }
          case pxfDate:
          case pxfLong: {
            long lv = 0;
            PX_get_data_long(doc, data, f.Length, &lv);
            v.Int = static_cast<int32_t>(lv);  // pxlib widens 4 bytes into 8 on this platform
            break;
          }
          case pxfNumber:
          case pxfCurrency: {
            double dv = 0;
            PX_get_data_double(doc, data, f.Length, &dv);
            v.Real = dv;
            break;
          }
          default:
            break;
        }
      }
      values.push_back(std::move(v));
    }
    t.Records.push_back(std::move(values));
    t.Raw.emplace_back(buf.data(), recsize);
  }
  PX_close(doc);
  PX_delete(doc);
  std::fclose(fp);
  return t;
}

}  // namespace convtest

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace convtest {
namespace {

std::vector<std::string> MergedEnv(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& x : extra)
      if (x.substr(0, x.find('=')) == name) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::vector<char*> CStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

int Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int outFd) {
  std::vector<std::string> args = argv, envs = MergedEnv(env);
  auto cargs = CStrings(args), cenv = CStrings(envs);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 1);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, cargs[0], &fa, nullptr, cargs.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

int Decode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env)
    : pid_(Spawn(argv, env, -1)) {}

Child::~Child() {
  if (!status_) {
    Kill();
    Wait(10000);
  }
}

bool Child::Running() {
  if (status_) return false;
  int st = 0;
  if (waitpid(pid_, &st, WNOHANG) == pid_) status_ = Decode(st);
  return !status_;
}

void Child::Kill() {
  if (!status_) ::kill(pid_, SIGKILL);
}

std::optional<int> Child::Wait(int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Running()) {
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

int RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env, std::string* out,
               int timeoutMs) {
  int fds[2] = {-1, -1};
  if (out && pipe(fds) != 0) throw std::runtime_error("pipe failed");
  int pid = Spawn(argv, env, out ? fds[1] : -1);
  if (out) {
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int st = 0;
  for (;;) {
    if (out) {
      char buf[4096];
      ssize_t n;
      while ((n = read(fds[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
    }
    if (waitpid(pid, &st, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      if (out) close(fds[0]);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (out) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
    close(fds[0]);
  }
  return Decode(st);
}

std::string BuildDir() {
  if (const char* d = std::getenv("DC_BUILD_DIR"); d && *d) return d;
  // Else from where this test program lives: BUILD/tests/convert/.
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  return exe.parent_path().parent_path().parent_path().string();
}

std::string SourceDir() {
  const char* d = std::getenv("DC_SOURCE_DIR");
  return d ? d : "";
}

}  // namespace convtest

#include "kit/ggglobals.h"
#include "kit/progres.h"
#include "kit/themecol.h"
#include "platform/ui/forms.h"

namespace {

// What the program's start-up gives the conversion: the image bank and the
// colours of the kit, no progress window, and an activation handler (the
// main window's) for the progress window to call when it closes.
class ConversionEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    GGlobalsStartup();
    ThemecolStartup();
    ProgresStartup();
    Application->OnActivate = [](TObject*) {};
  }
  void TearDown() override {
    CloseProgres();
    GGlobalsShutdown();
  }
};

[[maybe_unused]] testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new ConversionEnvironment);

}  // namespace
