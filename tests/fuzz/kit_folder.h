// A small kit folder for the import fuzz targets, made once per process in the
// temporary folder and removed at exit: two sound files, a subfolder, a link
// that leads out of the kit and a link that points at its own folder. The
// targets write the fuzzed manifest or program into it and check what the
// importer makes of it.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/object.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz {

namespace fs = std::filesystem;

struct KitFolder {
  fs::path base;  // holds the kit and a file outside it
  fs::path kit;   // canonical

  // `sounds` is the folder (relative to the kit) that receives the sound files.
  explicit KitFolder(const std::string& sounds) {
    std::string tmpl = (fs::temp_directory_path() / "tess-fuzz-XXXXXX").string();
    base = fs::canonical(::mkdtemp(tmpl.data()));
    kit = base / "kit";
    fs::create_directories(kit / sounds / "Dir");
    touch(base / "outside.wav");
    touch(kit / sounds / "001_Kick.wav");
    touch(kit / sounds / "002_Snare.aif");
    fs::create_symlink(base / "outside.wav", kit / sounds / "Out.wav");
    fs::create_directory_symlink(".", kit / sounds / "Self");
  }
  ~KitFolder() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }

  static void touch(const fs::path& p) { std::ofstream(p, std::ios::binary) << "RIFF"; }

  void write(const std::string& name, const void* data, std::size_t size) const {
    std::ofstream f(kit / name, std::ios::binary | std::ios::trunc);
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  // What every successful import must give: the four keys in order, 1 to 128
  // paths, each the canonical path of a regular file inside the kit.
  void check_import(const boost::json::object& o) const {
    static const char* kKeys[] = {"status", "kit_name", "format_id", "sample_paths"};
    if (o.size() != 4) std::abort();
    std::size_t k = 0;
    for (const auto& kv : o)
      if (kv.key() != kKeys[k++]) std::abort();
    if (o.at("status") != "success" || !o.at("kit_name").is_string() || !o.at("format_id").is_string()) std::abort();
    const auto& paths = o.at("sample_paths").as_array();
    if (paths.empty() || paths.size() > 128) std::abort();
    const std::string root = kit.string() + "/";
    for (const auto& v : paths) {
      const std::string p(v.as_string());
      if (!p.starts_with(root)) std::abort();
      struct stat st {};
      if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) std::abort();
      if (fs::canonical(p).string() != p) std::abort();
    }
  }
};

}  // namespace fuzz
