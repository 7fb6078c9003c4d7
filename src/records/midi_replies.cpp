/*
 * Encodes the MIDI records and route replies; an event's text form is made from its own
 * serialize(), so the event stream and the poll reply carry the same keys.
 */
#include "records/midi_replies.h"

#include "json/writer.h"
#include "records/encode.h"

namespace records {

RECORD_KEYS(NativeMidiDevice, id, name, manufacturer, is_connected)

RECORD_KEYS(NativeMidiEvent, event_type, note, velocity, channel, device_name, timestamp_ms, seq)

std::string NativeMidiEvent::to_json_text() const { return json::serialize(serialize()); }

RECORD_KEYS_AFTER_STATUS(MidiDevicesReply, "success", devices, active_filter)

RECORD_KEYS_AFTER_STATUS(MidiSelectReply, "success", connected_count, active_filter)

RECORD_KEYS_AFTER_STATUS(MidiPollReply, "success", events, cursor)

}  // namespace records
