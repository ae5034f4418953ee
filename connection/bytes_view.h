#pragma once
// A byte array's bytes as a view, for the text helpers that take one.
#include <QByteArray>
#include <cstddef>
#include <string_view>

namespace kolmara {

inline std::string_view View(const QByteArray& bytes) {
  return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

}  // namespace kolmara
