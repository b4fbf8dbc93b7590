// The include graph between the rooms of src/: no cycle, console/ includes
// no other room, and the editor's state is a leaf. The graph is printed, so
// that a run of this test shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Graph = std::map<std::string, std::set<std::string>>;

// The room a file of src/ belongs to. The editing loop (editor/loop.cpp and
// its header editor/editor.h) stands above every other room, while the rest
// of editor/ (the state, Ins/Del, ValidChar) lies below them: the two are
// separate rooms of the graph.
std::string RoomOf(const std::string& path) {
  if (path == "editor/loop.cpp" || path == "editor/editor.h") return "editor/loop";
  auto slash = path.find('/');
  if (slash == std::string::npos) return fs::path(path).stem().string();
  return path.substr(0, slash);
}

struct Include {
  std::string from, header;
};

// Every #include "..." of every source and header under src/.
std::vector<Include> Includes(const fs::path& src) {
  std::vector<Include> out;
  const std::regex line(R"re(^\s*#\s*include\s*"([^"]+)")re");
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    if (!e.is_regular_file()) continue;
    auto ext = e.path().extension();
    if (ext != ".cpp" && ext != ".h") continue;
    std::ifstream in(e.path());
    std::string text;
    std::smatch m;
    while (std::getline(in, text))
      if (std::regex_search(text, m, line))
        out.push_back({fs::relative(e.path(), src).generic_string(), m[1]});
  }
  return out;
}

Graph RoomGraph(const std::vector<Include>& includes) {
  Graph g;
  for (const Include& inc : includes) {
    std::string a = RoomOf(inc.from), b = RoomOf(inc.header);
    g[a];
    if (a != b) g[a].insert(b);
  }
  return g;
}

// One cycle of g as "a -> b -> a", or "" when there is none.
std::string FindCycle(const Graph& g) {
  std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
  std::vector<std::string> path;
  std::string found;
  std::function<bool(const std::string&)> visit = [&](const std::string& n) {
    state[n] = 1;
    path.push_back(n);
    auto it = g.find(n);
    if (it != g.end()) {
      for (const std::string& m : it->second) {
        if (state[m] == 1) {
          auto start = std::find(path.begin(), path.end(), m);
          for (auto p = start; p != path.end(); ++p) found += *p + " -> ";
          found += m;
          return true;
        }
        if (state[m] == 0 && visit(m)) return true;
      }
    }
    path.pop_back();
    state[n] = 2;
    return false;
  };
  for (const auto& [n, _] : g)
    if (state[n] == 0 && visit(n)) return found;
  return "";
}

std::string Show(const Graph& g) {
  std::string s;
  for (const auto& [n, to] : g) {
    s += n + " ->";
    for (const std::string& m : to) s += " " + m;
    s += "\n";
  }
  return s;
}

const fs::path Src = fs::path(QW_SOURCE_DIR) / "src";

TEST(IncludeGraph, FindsACycleWhenThereIsOne) {
  struct Case {
    Graph g;
    bool cycle;
  };
  const Case cases[] = {
      {{{"a", {"b"}}, {"b", {}}}, false},
      {{{"a", {"b"}}, {"b", {"a"}}}, true},
      {{{"a", {"b", "c"}}, {"b", {"c"}}, {"c", {}}}, false},
      {{{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}}, true},
      {{{"a", {"a"}}}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(!FindCycle(c.g).empty(), c.cycle) << Show(c.g);
}

TEST(IncludeGraph, EveryIncludedHeaderIsASourceFile) {
  auto includes = Includes(Src);
  ASSERT_GT(includes.size(), 50u);
  for (const Include& inc : includes)
    EXPECT_TRUE(fs::exists(Src / inc.header)) << inc.from << " includes " << inc.header;
}

TEST(IncludeGraph, HasNoCycleBetweenRooms) {
  Graph g = RoomGraph(Includes(Src));
  std::cout << "include graph of src/:\n" << Show(g);
  EXPECT_EQ(FindCycle(g), "") << Show(g);
}

TEST(IncludeGraph, ConsoleIncludesNoOtherRoom) {
  Graph g = RoomGraph(Includes(Src));
  ASSERT_TRUE(g.count("console"));
  EXPECT_TRUE(g["console"].empty()) << Show(g);
}

// The state's header includes nothing of src/, and the rooms below the loop
// take the state from it, not from the loop's header.
TEST(IncludeGraph, TheStateIsALeafAndOnlyTheTopIncludesTheLoop) {
  for (const Include& inc : Includes(Src)) {
    EXPECT_NE(inc.from, "editor/state.h") << "editor/state.h includes " << inc.header;
    if (inc.header == "editor/editor.h") {
      EXPECT_TRUE(inc.from == "main.cpp" || inc.from == "editor/loop.cpp")
          << inc.from << " includes the editing loop's header";
    }
  }
}

}  // namespace
