// The description of one song, read from its info.data.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct SongInfo {
  std::string videoId;              // "Youtube-v"
  int32_t movieFormatHigh = 0;      // "Youtube-Format-Movie-High"
  int32_t movieFormatLow = 0;       // "Youtube-Format-Movie-Low"
  int32_t musicFormat = 0;          // "Youtube-Format-Music"
  std::string jacketUrl;            // "Jacket-URL"
  std::string jacketPath;           // "Jacket-Path": jacket image in the song folder
  int32_t jacketImage = 0;          // kit image handle, loaded by the selection scene
  std::string localMusic;           // "LocalMusic": music file in the song folder (preview)
  std::string movie;                // "MOVIE": movie file in the song folder
  double sabiStart = 0.0;           // "SABITIME" hook start, seconds
  double sabiEnd = 999.9;           // "SABITIME" hook end, seconds
  std::string title;                // "TITLE"
  std::string artist;               // "ARTIST"
  std::string detail;               // "DETALI"
  int32_t volume = 0;               // "VOLUME", percent
  double timing = 0.0;              // "TIMING", seconds
  bool useLocal = false;            // "UseLocal" present
  std::vector<std::string> genres;  // "GENRE", split at ','
  bool tutorial = false;            // "TUTORIAL" present
  std::vector<std::pair<double, double>> skipTimes;  // "SKIPTIME" lines, seconds
  std::string link;                 // "LINK": the song's web page
  int32_t priority = 99900;         // "PRIORITY": lower sorts first in a genre
  std::string folder;               // the song's folder under score (archives without ".kpd")

  SongInfo() = default;
  SongInfo(const SongInfo&) = default;
  SongInfo& operator=(const SongInfo&) = default;
  SongInfo(SongInfo&&) = default;
  SongInfo& operator=(SongInfo&&) = default;
};
