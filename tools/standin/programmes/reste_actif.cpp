// Stands in for one of the suite's programs: does nothing and runs until it is stopped.
#include <chrono>
#include <thread>

int main() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
