#include "support/processus_essai.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace kvtest {

std::string Standin(const std::string& nom) { return std::string(KV_STANDIN_DIR) + "/" + nom; }

std::string NomUnique(const std::string& suffixe) {
  return "kv" + std::to_string(getpid()) + "-" + suffixe;
}

void CopierProgramme(const std::string& source, const std::filesystem::path& destination) {
  std::filesystem::create_directories(destination.parent_path());
  std::filesystem::copy_file(source, destination, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(destination, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

bool AttendreQue(const std::function<bool()>& condition, std::chrono::milliseconds limite) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > fin) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

ProcessusLance::ProcessusLance(const std::vector<std::string>& argv) {
  // posix_spawn takes mutable char* arguments, so the strings are copied and their buffers pointed
  // to; the copies outlive the call.
  std::vector<std::string> copie = argv;
  std::vector<char*> args;
  for (std::string& a : copie) args.push_back(a.data());
  args.push_back(nullptr);
  // args[0] is used as a path as given, with no PATH search.
  if (posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + argv.front());
  }
}

ProcessusLance::~ProcessusLance() {
  if (!recolte_) {
    // A child that is still running is killed and waited for, so the test leaves no zombie behind.
    kill(pid_, SIGKILL);
    int statut = 0;
    waitpid(pid_, &statut, 0);
  }
}

bool ProcessusLance::Recolter() {
  // WNOHANG makes waitpid return 0 while the child runs. Once the child is reaped, recolte_ stays
  // true and waitpid is not called again on that pid.
  if (!recolte_ && waitpid(pid_, &statut_, WNOHANG) == pid_) recolte_ = true;
  return recolte_;
}

bool ProcessusLance::AttendreFin(int& signal, std::chrono::milliseconds limite) {
  if (!AttendreQue([&] { return Recolter(); }, limite)) return false;
  signal = WIFSIGNALED(statut_) ? WTERMSIG(statut_) : 0;
  return true;
}

bool ProcessusLance::EnCours() { return !Recolter(); }

bool ProcessusExiste(pid_t pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

}  // namespace kvtest
