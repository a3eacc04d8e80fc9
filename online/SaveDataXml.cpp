// The save-data document: written from SaveData when it saves or creates an
// account, read back when a login or a guest naming downloads it. Texts are
// the game's own CP932 bytes even though the declaration names UTF-8: the
// service stores what it gets and names must compare equal with the game's.
#include <tinyxml2.h>

#include <charconv>
#include <iomanip>
#include <locale>
#include <sstream>

#include "app/Constants.h"
#include "app/StringUtil.h"
#include "online/ApiEnvelope.h"
#include "online/SaveData.h"

namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

// The document owns the nodes it creates, so callers never free them. The text goes in through
// c_str() and therefore ends at its first NUL byte; tinyxml2 escapes markup characters such as &
// when it prints.
XMLElement* AddLeaf(XMLDocument* document, XMLElement* parent, const char* name,
                    const std::string& text) {
  XMLElement* element = document->NewElement(name);
  element->InsertEndChild(document->NewText(text.c_str()));
  parent->InsertEndChild(element);
  return element;
}

// Joins the parent before it has children, so the order of the calls is the order of the elements
// in the output.
XMLElement* AddNode(XMLDocument* document, XMLElement* parent, const char* name) {
  XMLElement* element = document->NewElement(name);
  parent->InsertEndChild(element);
  return element;
}

// "%f" in the C locale: six decimals, no exponent.
std::string FixedSix(double value) {
  std::ostringstream out;
  // Under a global locale with a decimal comma, 12.5 would come out as 12,500000 and ReadDouble
  // would stop at the comma and return 12.
  out.imbue(std::locale::classic());
  out << std::fixed << std::setprecision(6) << value;
  return out.str();
}

// A null parent gives null, so lookups can be chained through missing elements without a check at
// each step.
const XMLElement* Child(const XMLElement* parent, const char* name) {
  return parent ? parent->FirstChildElement(name) : nullptr;
}

// A missing element and an empty one both read as an empty string.
std::string TextOf(const XMLElement* element) {
  const char* text = element ? element->GetText() : nullptr;
  return text ? std::string(text) : std::string();
}

// Leading blanks skipped, the longest decimal number at the start, 0 when there is none.
double ReadDouble(const std::string& text) {
  size_t i = text.find_first_not_of(" \t\r\n");
  if (i == std::string::npos) return 0.0;
  // from_chars accepts a minus sign but not a plus.
  if (text[i] == '+') ++i;
  double value = 0.0;
  const char* begin = text.data() + i;
  std::from_chars_result r =
      std::from_chars(begin, text.data() + text.size(), value, std::chars_format::general);
  // A number out of double's range also ends here as 0, not only text without digits.
  if (r.ec != std::errc()) return 0.0;
  return value;
}

// Asks only for well-formed XML with a top-level Save element; anything missing below it is left
// to the readers' defaults. Empty text fails.
bool ParseDocument(const std::string& text, XMLDocument* document) {
  if (document->Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) return false;
  return document->FirstChildElement("Save") != nullptr;
}

}  // namespace

// The element names, odd spellings included, are the stored format: ParsePlayDataXml looks up the
// same strings, so a change on one side alone makes the field read back empty.
void WritePlayDataXml(const PlayData& record, XMLElement* playDataElement, XMLDocument* document) {
  XMLElement* bms = AddNode(document, playDataElement, "bmsData");
  AddLeaf(document, bms, "FloderPass", record.FloderPass);
  AddLeaf(document, bms, "FilePath", record.FilePath);
  XMLElement* state = AddNode(document, bms, "State");
  AddLeaf(document, state, "HIScore", ToString(record.HIScore));
  AddLeaf(document, state, "ClearState", ToString(record.ClearState));
  AddLeaf(document, state, "istouchMode", record.istouchMode ? "1" : "0");
}

std::string SaveData::BuildSaveDataXml() const { return SaveDataXmlFor(AccountID); }

// Only the user id comes from the caller; name, rating, records and tutorial flag are this
// object's current values.
std::string SaveData::SaveDataXmlFor(const std::string& userId) const {
  XMLDocument document;
  document.InsertEndChild(document.NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\""));
  XMLElement* save = document.NewElement("Save");
  document.InsertEndChild(save);
  AddLeaf(&document, save, "SaveDataVersion", kSaveDataVersion);
  XMLElement* user = AddNode(&document, save, "User");
  AddLeaf(&document, user, "UserID", userId);
  AddLeaf(&document, user, "UserName", UserName);
  AddLeaf(&document, user, "Rating", FixedSix(Rating));
  XMLElement* plays = AddNode(&document, save, "PlayData");
  for (const PlayData& record : playData) WritePlayDataXml(record, plays, &document);
  XMLElement* tutorial = AddNode(&document, save, "Tutorial");
  AddLeaf(&document, tutorial, "Start_Tutorial_Displayed", tutorialDisplayed ? "Y" : "N");

  tinyxml2::XMLPrinter printer;
  document.Print(&printer);
  // CStrSize counts the terminating NUL, which must not become part of the string.
  return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
}

bool SaveData::IsReadableSaveDataXml(const std::string& text) {
  XMLDocument document;
  return ParseDocument(text, &document);
}

// Returns an empty string both for an unreadable document and for one without a UserID, so callers
// cannot tell the two apart.
std::string SaveData::SaveDataXmlUserId(const std::string& text) {
  XMLDocument document;
  if (!ParseDocument(text, &document)) return std::string();
  return TextOf(Child(Child(document.FirstChildElement("Save"), "User"), "UserID"));
}

// The parse comes before the first assignment, so a false return leaves every member as it was.
// The name is taken from the caller; the UserName and UserID in the document are not looked at.
bool SaveData::ParseSaveDataXml(const std::string& text, const std::string& userName) {
  XMLDocument document;
  if (!ParseDocument(text, &document)) return false;
  UserName = userName;
  const XMLElement* save = document.FirstChildElement("Save");
  Rating = ReadDouble(TextOf(Child(Child(save, "User"), "Rating")));
  tutorialDisplayed = TextOf(Child(Child(save, "Tutorial"), "Start_Tutorial_Displayed")) == "Y";
  ParsePlayDataXml(document);
  return true;
}

// Appends in document order without clearing playData or merging duplicates: records already there
// stay in front.
void SaveData::ParsePlayDataXml(const XMLDocument& document) {
  const XMLElement* plays = Child(document.FirstChildElement("Save"), "PlayData");
  if (!plays) return;
  for (const XMLElement* bms = plays->FirstChildElement("bmsData"); bms;
       bms = bms->NextSiblingElement("bmsData")) {
    // Without a State element this is null, and the three fields below are read from empty
    // strings.
    const XMLElement* state = Child(bms, "State");
    PlayData record;
    record.FloderPass = TextOf(Child(bms, "FloderPass"));
    record.FilePath = TextOf(Child(bms, "FilePath"));
    record.HIScore = StringToInt(TextOf(Child(state, "HIScore")));
    record.ClearState = StringToInt(TextOf(Child(state, "ClearState")));
    record.istouchMode = TextOf(Child(state, "istouchMode")) == "1" ? 1 : 0;
    playData.push_back(std::move(record));
  }
}

bool SaveData::OpenSaveBlob(const std::string& cipherBase64, const std::string& ivHex,
                            std::string* document) {
  std::optional<std::string> text =
      ApiEnvelope::Open(cipherBase64, ApiEnvelope::SaveDataKeyText(), ivHex);
  // Text that opens must also parse as a Save document; on either failure *document keeps its old
  // content.
  if (!text || !IsReadableSaveDataXml(*text)) return false;
  *document = std::move(*text);
  return true;
}
