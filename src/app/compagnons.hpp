#pragma once
// The files SQLite keeps beside a database: its rollback journal, its write-ahead log and
// that log's index, named after the database with these suffixes. They hold part of the
// database's state, so they travel with it: a database put in place beside another's
// journal or log would have it played into it.
#include <array>

namespace kv {

inline constexpr std::array<const char*, 3> kCompagnons{"-journal", "-wal", "-shm"};

}  // namespace kv
