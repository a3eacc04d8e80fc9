#include "play/chart/CBmsPro.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "app/DebugLog.h"
#include "app/StringUtil.h"
#include "play/chart/ChartText.h"

namespace {

constexpr int kCommandCount = 23;
constexpr int kTempoChannel = 0x03;
constexpr int kScaleChannel = 0x02;
constexpr int kIndexedTempoChannel = 0x08;

enum Command : int {
  kPlayer = 0, kGenre, kTitle, kArtist, kBpm, kMidiFile, kPlayLevel, kRank, kVolWav, kTotal,
  kStageFile, kWav, kStop, kBmp, kBg, kMovie, kTiming, kSabiTime, kLine, kDifficult, kDetali,
  kDesigner, kTitleFont,
};

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlnum(char c) {
  return IsAsciiDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Index of a header command such as WAV1F. A character that is no letter or
// digit makes it 0; letters past F have no meaning and give -1 (line ignored).
int HeaderIndex(std::string_view line, size_t at) {
  char c1 = at < line.size() ? line[at] : '\0';
  char c2 = at + 1 < line.size() ? line[at + 1] : '\0';
  if (!IsAsciiAlnum(c1) || !IsAsciiAlnum(c2)) return 0;
  int hi = HexDigit(c1), lo = HexDigit(c2);
  if (hi < 0 || lo < 0) return -1;
  return hi * 16 + lo;
}

// A data pair: its number, or -1 when either character is not a hex digit.
int PairValue(char c1, char c2) {
  int hi = HexDigit(c1), lo = HexDigit(c2);
  if (hi < 0 || lo < 0) return -1;
  return hi * 16 + lo;
}

// One '#' line as the passes see it: cut to the line buffer, no trailing CR.
std::string_view PrepareLine(std::string_view raw) {
  size_t nul = raw.find('\0');
  if (nul != std::string_view::npos) raw = raw.substr(0, nul);
  if (raw.size() > static_cast<size_t>(CBmsPro::kLineBytes - 1)) {
    // Cut like a copy into the line buffer would, without splitting a character.
    size_t keep = 0;
    while (keep < raw.size()) {
      bool pair = IsCp932Lead(static_cast<unsigned char>(raw[keep])) && keep + 1 < raw.size();
      size_t width = pair ? 2 : 1;
      if (keep + width > static_cast<size_t>(CBmsPro::kLineBytes - 1)) break;
      keep += width;
    }
    raw = raw.substr(0, keep);
  }
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  return raw;
}

// The value after the first space, tab or ':'; false when the line has none.
bool FindValue(std::string_view line, std::string_view& value) {
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\n') return false;
    if (c == ' ' || c == '\t' || c == ':') {
      value = line.substr(i + 1);
      return true;
    }
  }
  return false;
}

// Calls `fn` for every line of `text` that starts with '#' (the pieces of a
// split at '\n'), but those `taken` takes as they stand.
template <class Fn, class Taken>
bool ForEachCommandLine(const std::string& text, Fn fn, Taken taken) {
  std::string_view all(text);
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    std::string_view piece = all.substr(start, end - start);
    start = end + 1;
    if (piece.empty() || piece[0] != '#' || taken(piece)) continue;
    if (!fn(PrepareLine(piece))) return false;
  }
  return true;
}
template <class Fn>
bool ForEachCommandLine(const std::string& text, Fn fn) {
  return ForEachCommandLine(text, fn, [](std::string_view) { return false; });
}

// The measure of a data line "#mmmcc:" whose channel is all digits, -1 for any
// other line. Such a line reads as a data line whatever follows the ':'
// (its value starts there), so the header needs no more of it than its measure
// (but of the bar-length channel, 02).
int PlainDataLineMeasure(std::string_view piece) {
  if (piece.size() < 7 || piece[6] != ':') return -1;
  for (size_t i = 1; i <= 5; ++i)
    if (!IsAsciiDigit(piece[i])) return -1;
  return (piece[1] - '0') * 100 + (piece[2] - '0') * 10 + (piece[3] - '0');
}

std::string LineText(std::string_view line) { return std::string(line); }

// A table text, cut like the fixed fields are.
std::string TableText(std::string_view value) {
  char field[CBmsPro::kTableTextBytes];
  CopyTextField(field, sizeof field, value);
  return std::string(field);
}

// What a chart holds before its header says otherwise (the constructor and Clear).
constexpr int kDefaultPlayer = 1;
constexpr float kDefaultBpm = 130.0f;

// Event lists of charts let go, kept for the next chart read on this thread.
// A dense chart's lists come to a few hundred KB; given back to the system
// with the chart and faulted in again page by page for the next one, they cost
// more than reading the chart. Only lists worth keeping are kept, up to a bound.
class SpareEventLists {
 public:
  ~SpareEventLists() { gone_ = true; }

  static void Give(std::vector<BmsEvent>& list) {
    if (gone_ || list.capacity() < kSmallest) return;
    SpareEventLists& spares = Get();
    const size_t bytes = list.capacity() * sizeof(BmsEvent);
    if (spares.bytes_ + bytes > kMostBytes) return;
    list.clear();
    spares.bytes_ += bytes;
    spares.lists_.push_back(std::move(list));
    list = std::vector<BmsEvent>();
  }

  // Room for `count` events in `list`, from a kept list where one fits.
  static void Reserve(std::vector<BmsEvent>& list, size_t count) {
    if (list.capacity() >= count) return;
    if (!gone_ && count >= kSmallest) {
      SpareEventLists& spares = Get();
      size_t best = spares.lists_.size();
      for (size_t i = 0; i < spares.lists_.size(); ++i) {
        const size_t capacity = spares.lists_[i].capacity();
        // The closest fit, and none that would hold far more than asked.
        if (capacity < count || capacity > 4 * count) continue;
        if (best == spares.lists_.size() || capacity < spares.lists_[best].capacity()) best = i;
      }
      if (best < spares.lists_.size()) {
        std::vector<BmsEvent> kept = std::move(spares.lists_[best]);
        spares.lists_[best] = std::move(spares.lists_.back());
        spares.lists_.pop_back();
        spares.bytes_ -= kept.capacity() * sizeof(BmsEvent);
        kept.assign(list.begin(), list.end());
        list.swap(kept);
        return;
      }
    }
    list.reserve(count);
  }

 private:
  static constexpr size_t kSmallest = 128;                  // events (3 KB)
  static constexpr size_t kMostBytes = size_t{1} << 20;     // 1 MiB a thread
  static SpareEventLists& Get() {
    thread_local SpareEventLists spares;
    return spares;
  }

  std::vector<std::vector<BmsEvent>> lists_;
  size_t bytes_ = 0;
  // Set when the thread's lists are gone (at its end): lists are then freed.
  static thread_local bool gone_;
};
thread_local bool SpareEventLists::gone_ = false;

}  // namespace

// Every field starts as Clear leaves it, written once: the song table keeps one
// chart per file, so a second pass over the whole object shows in its build.
// The tables start empty, which reads as their defaults.
CBmsPro::CBmsPro()
    : PLAYER(kDefaultPlayer), TITLE{}, ARTIST{}, BPM(kDefaultBpm), MIDIFILE{}, PLAYLEVEL(0),
      RANK(0), VOLWAV(0), TOTAL(0), DIFFICULT(0), StageFile{}, BG{}, MOVIE{}, TIMING(0), LINE(0),
      maxMeasure(0), totalTicks(0), errorText{}, currentBpm(0), stopCursor(0), stopSeconds(0) {}

CBmsPro::~CBmsPro() { ReleaseEvents(); }

void CBmsPro::ReleaseEvents() {
  events.Reset([](std::vector<BmsEvent>& list) { SpareEventLists::Give(list); });
  eventCount.Reset();
  ForgetTempoSteps();
}

void CBmsPro::Clear() {
  PLAYER = kDefaultPlayer;
  GENRE.clear();
  TITLE[0] = '\0';
  ARTIST[0] = '\0';
  BPM = kDefaultBpm;
  MIDIFILE[0] = '\0';
  PLAYLEVEL = 0.0;
  RANK = 0;
  VOLWAV = 0;
  TOTAL = 0;
  DIFFICULT = 0;
  StageFile[0] = '\0';
  bpmTable.Reset();
  BG[0] = '\0';
  MOVIE[0] = '\0';
  TIMING = 0;
  LINE = 0;
  noteGroups.clear();
  DETALI.clear();
  DESIGNER.clear();
  TITLEFONT.clear();
  maxMeasure = 0;
  totalTicks = 0;
  ReleaseEvents();
  stopTable.Reset();
  wavTable.Reset();
  bmpTable.Reset();
  bars.Reset();
  errorText[0] = '\0';
  stopCursor = 0;
  stopSeconds = 0.0;
}

int CBmsPro::GetCommand(std::string_view line) {
  static constexpr std::string_view kCommands[kCommandCount] = {
      "PLAYER", "GENRE", "TITLE", "ARTIST", "BPM", "MIDIFILE", "PLAYLEVEL", "RANK",
      "VOLWAV", "TOTAL", "StageFile", "WAV", "STOP", "BMP", "BG", "MOVIE", "TIMING",
      "SABITIME", "LINE", "DIFFICULT", "DETALI", "DESIGNER", "TITLEFONT"};
  if (line.empty()) return -2;
  // Every command name starts with a letter, so five digits can only be a data line.
  if (line.size() >= 6) {
    bool digits = true;
    for (size_t i = 1; i <= 5; ++i) digits = digits && IsAsciiDigit(line[i]);
    if (digits) return -1;
  }
  std::string_view token = line.substr(1);
  size_t space = token.find(' ');
  if (space != std::string_view::npos) token = token.substr(0, space);
  for (int i = 0; i < kCommandCount; ++i) {
    const std::string_view name = kCommands[i];
    bool prefix = i == kBpm || i == kWav || i == kBmp || i == kStop;
    if (prefix ? token.substr(0, name.size()) == name : token == name) return i;
  }
  return -2;
}

int CBmsPro::AddData(int channel, int tick, int value) {
  if (channel < 0 || channel >= kChannels || channel == kScaleChannel) return 0;
  if (value == 0) return 1;
  BmsEvent event{tick, value, static_cast<float>(value), 1, 0, 0};
  if (channel == kIndexedTempoChannel) {
    if (value < 0 || value >= kChannels) return 1;  // names no tempo entry
    float tempo = std::as_const(bpmTable)[value];
    event.value = TruncateToInt32(tempo);
    event.valueF = tempo;
    channel = kTempoChannel;
  }
  std::vector<BmsEvent>& list = events[channel];
  list.push_back(event);
  eventCount[channel] = static_cast<int32_t>(list.size());
  if (channel == kTempoChannel) ForgetTempoSteps();
  return 1;
}

int CBmsPro::LoadHeader(const std::string& text) {
  Clear();
  LINE = 5;
  DIFFICULT = 0;
  bool ok = ForEachCommandLine(text, [this](std::string_view line) {
    int command = GetCommand(line);
    if (command == -2) {
      DbgLog("不明なコマンド : %s\n", LineText(line).c_str());
      return true;
    }
    std::string_view value;
    if (!FindValue(line, value)) {
      std::snprintf(errorText, sizeof errorText, "[%s] パラメータの分割エラー",
                    LineText(line).c_str());
      return false;
    }
    switch (command) {
      case kPlayer:
        PLAYER = ParseLeadingInt(value);
        DbgLog("PLAYER       [%d]\n", PLAYER);
        break;
      case kGenre:
        GENRE = Split(std::string(value), ',');
        DbgLog("ジャンル     [%s]\n", GENRE.empty() ? "" : GENRE[0].c_str());
        break;
      case kTitle:
        CopyTextField(TITLE, sizeof TITLE, value);
        DbgLog("タイトル     [%s]\n", TITLE);
        break;
      case kArtist:
        CopyTextField(ARTIST, sizeof ARTIST, value);
        DbgLog("アーティスト [%s]\n", ARTIST);
        break;
      case kBpm: {
        char after = line.size() > 4 ? line[4] : '\0';
        if (after == ' ' || after == '\t') {
          BPM = static_cast<float>(ParseLeadingNumber(value));
          DbgLog("初期BPM      [%.2f]\n", static_cast<double>(BPM));
          int32_t whole = TruncateToInt32(BPM);
          if (whole != 0) {
            std::vector<BmsEvent>& tempi = events[kTempoChannel];
            tempi.push_back(BmsEvent{0, whole, static_cast<float>(whole), 1, 0, 0});
            eventCount[kTempoChannel] = static_cast<int32_t>(tempi.size());
            ForgetTempoSteps();
          }
        } else {
          int index = HeaderIndex(line, 4);
          if (index < 0) break;
          bpmTable[index] = static_cast<float>(ParseLeadingNumber(value));
          DbgLog("インデックスBPM : 0x%02X [%f]\n", index,
                 static_cast<double>(bpmTable[index]));
        }
        break;
      }
      case kMidiFile:
        CopyTextField(MIDIFILE, sizeof MIDIFILE, value);
        break;
      case kPlayLevel:
        PLAYLEVEL = ParseLeadingNumber(value);
        break;
      case kRank:
        RANK = ParseLeadingInt(value);
        break;
      case kVolWav:
        VOLWAV = ParseLeadingInt(value);
        break;
      case kTotal:
        TOTAL = ParseLeadingInt(value);
        break;
      case kStageFile:
        CopyTextField(StageFile, sizeof StageFile, value);
        break;
      case kWav: {
        int index = HeaderIndex(line, 4);
        if (index < 0) break;
        wavTable[index] = TableText(value);
        DbgLog("WAV%02X : %s\n", index, wavTable[index].c_str());
        break;
      }
      case kStop: {
        int index = HeaderIndex(line, 5);
        if (index < 0) break;
        stopTable[index] = ParseLeadingInt(value);
        break;
      }
      case kBmp: {
        int index = HeaderIndex(line, 4);
        if (index < 0) break;
        bmpTable[index] = TableText(value);
        DbgLog("BMP%02X : %s\n", index, bmpTable[index].c_str());
        break;
      }
      case kBg:
        CopyTextField(BG, sizeof BG, value);
        break;
      case kMovie:
        CopyTextField(MOVIE, sizeof MOVIE, value);
        break;
      case kTiming:
        TIMING = TruncateToInt32(ParseLeadingNumber(value));
        break;
      case kSabiTime:
        break;
      case kLine:
        LINE = ParseLeadingInt(value);
        break;
      case kDifficult:
        if (value == "EASY") DIFFICULT = 0;
        else if (value == "STANDARD") DIFFICULT = 1;
        else if (value == "EXPERT") DIFFICULT = 2;
        else if (value == "ULTIMATE") DIFFICULT = 3;
        break;
      case kDetali:
        DETALI = value;
        break;
      case kDesigner:
        DESIGNER = value;
        break;
      case kTitleFont:
        TITLEFONT = value;
        break;
      case -1: {
        int measure = ParseLeadingInt(line.substr(1, 3));
        int channel = HexDigit(line[4]) * 16 + HexDigit(line[5]);
        if (channel == kScaleChannel) {
          const double scale = ParseLeadingNumber(value);
          // A length of 0 makes a measure of no ticks (its notes all at its start); a
          // negative one keeps the length it had. One that would carry the ticks past
          // 32 bits is refused when the table is summed.
          if (scale >= 0.0) {
            bars.SetScale(measure, static_cast<float>(
                                       std::min(scale, double{std::numeric_limits<float>::max()})));
            DbgLog("小節倍率変更 : %f倍\n", scale);
          }
        }
        maxMeasure = std::max(maxMeasure, measure);
        break;
      }
    }
    return true;
  }, [this](std::string_view piece) {
    // Most of a chart: data lines, of which the header takes only the measure.
    const int measure = PlainDataLineMeasure(piece);
    if (measure < 0 || (piece[4] == '0' && piece[5] == '0' + kScaleChannel)) return false;
    maxMeasure = std::max(maxMeasure, measure);
    return true;
  });
  if (!ok) return 0;
  maxMeasure += 1;
  const int64_t sum = bars.Plan(std::min(maxMeasure, kBars - 1), [](float scale) {
    DbgLog("小節倍率が大きすぎます : %f倍\n", static_cast<double>(scale));
  });
  totalTicks = static_cast<int32_t>(sum);
  return 1;
}

int CBmsPro::LoadData(const std::string& text) {
  // One pass finds the data lines and counts the events of each channel, so
  // that every channel's list is allocated once, at its size; the lines are
  // then placed in file order as found.
  struct DataLine {
    int channel;
    int measure;
    std::string_view pairs;
  };
  thread_local std::vector<DataLine> lines;
  lines.clear();
  size_t counts[kChannels] = {};
  bool ok = ForEachCommandLine(text, [this, &counts](std::string_view line) {
    if (GetCommand(line) != -1) return true;
    std::string_view value;
    if (!FindValue(line, value)) {
      std::snprintf(errorText, sizeof errorText, "[%s] パラメータ文字列取得エラー",
                    LineText(line).c_str());
      DbgLog("パラメータ文字列取得エラー\n");
      return false;
    }
    int channel = HexDigit(line[4]) * 16 + HexDigit(line[5]);
    if (channel == kScaleChannel) return true;
    int measure = ParseLeadingInt(line.substr(1, 3));
    if (value.empty()) {
      DbgLog("データが定義されていない箇所が存在\n%s", LineText(line).c_str());
      return true;
    }
    if (value.size() % 2 != 0) {
      DbgLog("データが偶数個ではない [%s]\n", LineText(line).c_str());
      std::snprintf(errorText, sizeof errorText, "[%s] データが偶数個ではない",
                    LineText(line).c_str());
      return false;
    }
    lines.push_back(DataLine{channel, measure, value});
    if (channel >= 0 && channel < kChannels) {
      const int counted = channel == kIndexedTempoChannel ? kTempoChannel : channel;
      size_t placed = 0;  // pairs other than "00": at least the events the line places
      for (size_t k = 0; k + 1 < value.size(); k += 2)
        placed += static_cast<size_t>(value[k] != '0') | static_cast<size_t>(value[k + 1] != '0');
      counts[counted] += placed;
    }
    return true;
  });
  for (int ch = 0; ch < kChannels; ++ch) {
    if (counts[ch] == 0) continue;
    std::vector<BmsEvent>& list = events[ch];
    SpareEventLists::Reserve(list, list.size() + counts[ch]);
  }
  for (const DataLine& data : lines) {
    std::string_view value = data.pairs;
    int pairs = static_cast<int>(value.size() / 2);
    const BmsBar& bar = std::as_const(bars)[data.measure];
    int step = bar.lengthTicks / pairs;
    for (int k = 0; k < pairs; ++k) {
      char c1 = value[2 * k], c2 = value[2 * k + 1];
      if (!IsAsciiAlnum(c1) || !IsAsciiAlnum(c2)) continue;
      int number = PairValue(c1, c2);
      if (number <= 0) continue;  // "00" places nothing; letters past F mean nothing
      AddData(data.channel, bar.startTick + k * step, number);
    }
  }
  lines.clear();
  if (!ok) return 0;
  for (int ch = 0; ch < kChannels; ++ch) SortChannel(ch);
  GroupSimultaneousNotes();
  return 1;
}
