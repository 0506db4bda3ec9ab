#pragma once
// Helpers for the process tests: programs started and watched by the test itself, and the
// stand-in programs copied under names that no other test or process uses.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kvtest {

// The path of a program of the stand-in folder.
std::string Standin(const std::string& nom);

// A name no other running test chooses: "kv<pid>-" + suffix.
std::string NomUnique(const std::string& suffixe);

// Copies a program to the path given, executable.
void CopierProgramme(const std::string& source, const std::filesystem::path& destination);

// True as soon as the condition holds; false when it still does not after the limit.
bool AttendreQue(const std::function<bool()>& condition,
                 std::chrono::milliseconds limite = std::chrono::seconds(20));

// A program this test starts; stopped and reaped at the end when still running.
class ProcessusLance {
public:
  explicit ProcessusLance(const std::vector<std::string>& argv);
  ~ProcessusLance();
  ProcessusLance(const ProcessusLance&) = delete;
  ProcessusLance& operator=(const ProcessusLance&) = delete;
  pid_t Pid() const { return pid_; }
  // Reaps the process once it has ended (waiting up to the limit). True when it ended,
  // with the signal that ended it (0 for a normal exit).
  bool AttendreFin(int& signal, std::chrono::milliseconds limite = std::chrono::seconds(20));
  // True while it runs: not ended, not reaped.
  bool EnCours();

private:
  bool Recolter();
  pid_t pid_ = -1;
  bool recolte_ = false;
  int statut_ = 0;
};

// True when a process with that number exists, a zombie included.
bool ProcessusExiste(pid_t pid);

}  // namespace kvtest
