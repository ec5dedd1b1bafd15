// Splits a fuzzer input into command-line words: a NUL or a line feed ends a word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline std::vector<std::string> FuzzWords(const std::uint8_t* data, std::size_t size,
                                          std::size_t maxWords = 64) {
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < size && words.size() <= maxWords; ++i) {
    if (data[i] == 0 || data[i] == '\n')
      words.emplace_back();
    else
      words.back() += static_cast<char>(data[i]);
  }
  if (words.back().empty()) words.pop_back();
  return words;
}
