// The include graph between the rooms of src/ (its directories): no cycle,
// each layer includes only what lies below it, the editor's state is a
// leaf, and every header is named after its source. The graph is printed,
// so that a run of this test shows it.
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

// The room a file of src/ belongs to: its directory.
std::string RoomOf(const std::string& path) { return path.substr(0, path.find('/')); }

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

// What each layer below the editor's rooms may include: the console the
// editor programs against includes only the last moments' code below it;
// the back ends include the console and that code; the editor's state and
// the rooms build on the console, and the top includes everything.
TEST(IncludeGraph, EachLayerIncludesOnlyWhatLiesBelowIt) {
  Graph g = RoomGraph(Includes(Src));
  const std::map<std::string, std::set<std::string>> below = {
      {"rescue", {}},
      {"console", {"rescue"}},
      {"editor", {"console"}},
      {"term", {"console", "rescue"}},
      {"web", {"console", "rescue"}},
      {"headless", {"console", "rescue"}},
  };
  for (const auto& [room, allowed] : below) {
    ASSERT_TRUE(g.count(room)) << "no room " << room;
    for (const std::string& to : g[room])
      EXPECT_TRUE(allowed.count(to)) << room << "/ includes " << to << "/\n" << Show(g);
  }
}

// The top (the entry point, the command line, the editing loop) is included
// by nothing below it.
TEST(IncludeGraph, NothingIncludesTheTop) {
  Graph g = RoomGraph(Includes(Src));
  ASSERT_TRUE(g.count("app"));
  for (const auto& [room, to] : g)
    EXPECT_TRUE(room == "app" || !to.count("app")) << room << "/ includes app/";
}

// The state's header includes nothing of src/.
TEST(IncludeGraph, TheStateIsALeaf) {
  for (const Include& inc : Includes(Src))
    EXPECT_NE(inc.from, "editor/state.h") << "editor/state.h includes " << inc.header;
}

// Each header declares what the source of its name defines, and each source
// but the entry point has its header.
TEST(IncludeGraph, EveryHeaderIsNamedAfterItsSource) {
  int headers = 0;
  for (const auto& e : fs::recursive_directory_iterator(Src)) {
    if (!e.is_regular_file()) continue;
    fs::path p = e.path(), other = p;
    if (p.extension() == ".h") {
      ++headers;
      EXPECT_TRUE(fs::exists(other.replace_extension(".cpp"))) << p << " has no source";
    } else if (p.extension() == ".cpp" && p.filename() != "main.cpp") {
      EXPECT_TRUE(fs::exists(other.replace_extension(".h"))) << p << " has no header";
    }
  }
  EXPECT_GT(headers, 20);
}

}  // namespace
