/*
 * Reads and writes items that address one field of a JSON payload. A read goes through the cached
 * value's parse slot and returns the field's UTF-8 text when found. Otherwise it logs a cause,
 * keyed by broker, topic and path in jsonItemCausesTold, so the same cause is told once until it
 * changes; a found value forgets the key. A write compiles the path through the shared cache and
 * builds the document. It remembers the last refused item, so a repeated refusal is logged only
 * once.
 */
#include "driver/json_items.h"

#include <memory>

#include "driver/driver_state.h"
#include "host/host_services.h"
#include "text/utf8.h"

namespace mqttdrv {
namespace {

std::u16string TopicLine(std::u16string_view topic, std::u16string_view cause) {
    std::u16string line = u"Topic ";
    line.append(topic).append(u": ").append(cause);
    return line;
}

// Broker, topic and path: one JSON item, whichever group or call names it.
std::string ItemKey(const std::string& brokerUri, const ItemTopic& item) {
    std::string key = brokerUri;
    // NUL bytes separate the parts, so broker "a" with topic "bc" and broker "ab" with topic "c"
    // give different keys. An item without a protocol topic contributes an empty topic part.
    key.push_back('\0');
    key += item.topic ? item.topic->Utf8() : std::string();
    key.push_back('\0');
    key += WideToUtf8(item.jsonPathText);
    return key;
}

void TellCause(DriverState& state, const std::string& brokerUri, const ItemTopic& item,
               std::u16string_view address, std::u16string_view header, std::u16string_view cause) {
    // The lookup creates the entry on first use. The line is logged only when the stored cause
    // differs, and it names the joined topic without its format suffix.
    std::u16string& told = state.jsonItemCausesTold[ItemKey(brokerUri, item)];
    if (told == cause) return;
    told = std::u16string(cause);
    host::LogMessage(TopicLine(ResolveTopic(address, header).topic, cause));
}

}  // namespace

std::optional<std::string> ReadJsonItem(DriverState& state, const std::string& brokerUri,
                                        const ItemTopic& item, TopicValue& cached,
                                        std::u16string_view address, std::u16string_view header) {
    std::u16string cause;
    if (!item.jsonPath) {
        cause = u"the address's JSON path " + item.jsonPathText +
                u" is not valid (write $.name, $['name'], $.list[0] or /name/0)";
    } else {
        // Stored with every message; a value that has none yet gets its own.
        if (!cached.json) cached.json = std::make_shared<JsonPayloadSlot>();
        // The slot is kept with the cached value, so every JSON item of that topic reads through
        // the same one.
        JsonField field = ReadJsonField(cached.json->Parse(cached.payload), *item.jsonPath);
        switch (field.outcome) {
            case JsonField::Outcome::Found:
                // Testing for an empty map first skips building the key when no cause has been
                // told.
                if (!state.jsonItemCausesTold.empty()) {
                    state.jsonItemCausesTold.erase(ItemKey(brokerUri, item));
                }
                return std::move(field.text);
            case JsonField::Outcome::Absent:
                cause = u"no field " + item.jsonPathText + u" in the payload";
                break;
            case JsonField::Outcome::NotJson:
                cause = u"the payload is not JSON (" + Utf8ToWideLenient(field.text) + u")";
                break;
        }
    }
    TellCause(state, brokerUri, item, address, header, cause);
    return std::nullopt;
}

std::optional<std::string> JsonWriteDocument(DriverState& state, const FormattedTopic& item,
                                             std::u16string_view value) {
    const std::shared_ptr<const JsonPath> path = CompiledJsonPath(item.jsonPath, &state.jsonPaths);
    std::optional<std::string> document;
    std::u16string cause;
    if (!path) {
        cause = u"the JSON path " + item.jsonPath + u" is not valid";
    } else if (!(document = JsonDocumentFor(*path, WideToUtf8(value)))) {
        cause = u"the JSON path " + item.jsonPath +
                u" holds an array index; a write builds objects only";
    }
    if (document) {
        state.jsonWriteRefusedItem.reset();
        return document;
    }
    // Topic and path together identify the refused item, so another path on the same topic is told
    // anew. A success in between clears it, so the next refusal is told again.
    const std::u16string itemText = item.topic + u"|JSON" + item.jsonPath;
    if (state.jsonWriteRefusedItem != itemText) {
        host::LogMessage(u"Value not sent: " + cause + u". Topic: " + item.topic);
        state.jsonWriteRefusedItem = itemText;
    }
    return std::nullopt;
}

}  // namespace mqttdrv
