// A small LV2 host for tests, on lilv: loads a bundle, finds a plug-in by URI, instantiates it
// with a URID map of its own, and drives it as hosts do: an atom sequence of MIDI and patch
// messages into the control port each block, the notify port read back, stereo audio out, and
// state saved and restored through lilv.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace koru::test {

class UridMap {
 public:
  LV2_URID map(const char* uri) {
    auto [place, added] = ids.try_emplace(uri, static_cast<LV2_URID>(ids.size() + 1));
    if (added) names.push_back(uri);
    return place->second;
  }
  const char* unmap(LV2_URID id) const {
    return id >= 1 && id <= names.size() ? names[id - 1].c_str() : nullptr;
  }

  LV2_URID_Map mapFeature{this, [](LV2_URID_Map_Handle h, const char* uri) {
                            return static_cast<UridMap*>(h)->map(uri);
                          }};
  LV2_URID_Unmap unmapFeature{this, [](LV2_URID_Unmap_Handle h, LV2_URID id) {
                                return static_cast<UridMap*>(h)->unmap(id);
                              }};
  LV2_Feature mapItem{LV2_URID__map, &mapFeature};
  LV2_Feature unmapItem{LV2_URID__unmap, &unmapFeature};
  const LV2_Feature* features[3] = {&mapItem, &unmapItem, nullptr};

 private:
  std::map<std::string, LV2_URID> ids;
  std::vector<std::string> names;
};

// One property value the plug-in reported with patch:Set: the property's URI and the number.
struct Report {
  std::string property;
  double value;
};

class Lv2World {
 public:
  // The bundle folder (ending in '/').
  explicit Lv2World(const std::string& bundle) {
    world = lilv_world_new();
    LilvNode* bundleUri = lilv_new_file_uri(world, nullptr, bundle.c_str());
    lilv_world_load_bundle(world, bundleUri);
    lilv_node_free(bundleUri);
    controlPortClass = lilv_new_uri(world, LILV_URI_CONTROL_PORT);
  }
  ~Lv2World() {
    lilv_node_free(controlPortClass);
    lilv_world_free(world);
  }
  Lv2World(const Lv2World&) = delete;
  Lv2World& operator=(const Lv2World&) = delete;

  const LilvPlugin* plugin(const char* uri) {
    LilvNode* node = lilv_new_uri(world, uri);
    const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
    lilv_node_free(node);
    return found;
  }

  LilvWorld* world = nullptr;
  LilvNode* controlPortClass = nullptr;
  UridMap urids;
};

// The host's worker: a thread of its own that runs the plug-in's work, and the answers handed
// back to the plug-in on the audio thread before its next block, as hosts do.
class Lv2Worker {
 public:
  Lv2Worker() : thread([this] { loop(); }) {}
  ~Lv2Worker() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    thread.join();
  }
  Lv2Worker(const Lv2Worker&) = delete;
  Lv2Worker& operator=(const Lv2Worker&) = delete;

  void attach(LilvInstance* instance) {
    std::lock_guard<std::mutex> lock(mutex);
    worker = static_cast<const LV2_Worker_Interface*>(
        lilv_instance_get_extension_data(instance, LV2_WORKER__interface));
    handle = lilv_instance_get_handle(instance);
  }
  // The audio thread, before a block: the answers so far.
  void deliver() {
    std::deque<std::vector<uint8_t>> answers;
    {
      std::lock_guard<std::mutex> lock(mutex);
      answers.swap(responses);
    }
    for (const std::vector<uint8_t>& answer : answers) {
      worker->work_response(handle, static_cast<uint32_t>(answer.size()), answer.data());
    }
  }

  LV2_Worker_Schedule schedule{this,
                               [](LV2_Worker_Schedule_Handle h, uint32_t size, const void* data) {
                                 auto* self = static_cast<Lv2Worker*>(h);
                                 const auto* bytes = static_cast<const uint8_t*>(data);
                                 {
                                   std::lock_guard<std::mutex> lock(self->mutex);
                                   self->jobs.emplace_back(bytes, bytes + size);
                                 }
                                 self->wake.notify_all();
                                 return LV2_WORKER_SUCCESS;
                               }};
  LV2_Feature feature{LV2_WORKER__schedule, &schedule};

 private:
  static LV2_Worker_Status respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data) {
    auto* self = static_cast<Lv2Worker*>(h);
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->responses.emplace_back(bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
  }

  void loop() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stopping || !jobs.empty(); });
      if (stopping) return;
      const std::vector<uint8_t> job = std::move(jobs.front());
      jobs.pop_front();
      const LV2_Worker_Interface* interface = worker;
      LV2_Handle plugin = handle;
      lock.unlock();
      interface->work(plugin, respond, this, static_cast<uint32_t>(job.size()), job.data());
      lock.lock();
    }
  }

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::vector<uint8_t>> jobs;
  std::deque<std::vector<uint8_t>> responses;
  const LV2_Worker_Interface* worker = nullptr;
  LV2_Handle handle = nullptr;
  bool stopping = false;
  std::thread thread;
};

class Lv2Instance {
 public:
  static constexpr size_t kAtomBytes = 16384;

  // With a worker the plug-in is offered the host's worker thread.
  Lv2Instance(Lv2World& world, const LilvPlugin* plugin, double rate, Lv2Worker* worker = nullptr)
      : world(world), plugin(plugin), worker(worker) {
    if (plugin == nullptr) throw std::runtime_error("no such plug-in");
    const LV2_Feature* features[4] = {&world.urids.mapItem, &world.urids.unmapItem,
                                      worker != nullptr ? &worker->feature : nullptr, nullptr};
    instance = lilv_plugin_instantiate(plugin, rate, features);
    if (instance == nullptr) throw std::runtime_error("the plug-in did not instantiate");
    if (worker != nullptr) worker->attach(instance);
    UridMap& u = world.urids;
    lv2_atom_forge_init(&forge, &u.mapFeature);
    atomSequence = u.map(LV2_ATOM__Sequence);
    atomChunk = u.map(LV2_ATOM__Chunk);
    atomInt = u.map(LV2_ATOM__Int);
    atomBool = u.map(LV2_ATOM__Bool);
    atomFloat = u.map(LV2_ATOM__Float);
    atomUrid = u.map(LV2_ATOM__URID);
    midiEvent = u.map(LV2_MIDI__MidiEvent);
    patchSet = u.map(LV2_PATCH__Set);
    patchGet = u.map(LV2_PATCH__Get);
    patchProperty = u.map(LV2_PATCH__property);
    patchValue = u.map(LV2_PATCH__value);
    koruValue = u.map("urn:koru:KORU#Value");
    lilv_instance_connect_port(instance, 0, control.data());
    lilv_instance_connect_port(instance, 1, notify.data());
    // Control inputs hold their defaults, as a host sets them, until a test moves them.
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    controls.assign(ports, 0.0f);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, controls.data());
    for (uint32_t p = 0; p < ports; ++p) {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
      if (lilv_port_is_a(plugin, port, world.controlPortClass)) {
        lilv_instance_connect_port(instance, p, &controls[p]);
      }
    }
    startBlock();
  }
  ~Lv2Instance() {
    if (active) lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
  }
  Lv2Instance(const Lv2Instance&) = delete;
  Lv2Instance& operator=(const Lv2Instance&) = delete;

  void activate() {
    lilv_instance_activate(instance);
    active = true;
  }

  // Messages for the next block, at their frames (in order).
  void midi(int64_t frame, uint8_t status, uint8_t d1, uint8_t d2) {
    const uint8_t bytes[3] = {status, d1, d2};
    const int size = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 2 : 3;
    lv2_atom_forge_frame_time(&forge, frame);
    lv2_atom_forge_atom(&forge, static_cast<uint32_t>(size), midiEvent);
    lv2_atom_forge_write(&forge, bytes, static_cast<uint32_t>(size));
  }
  void sysex(int64_t frame, const uint8_t* bytes, uint32_t size) {
    lv2_atom_forge_frame_time(&forge, frame);
    lv2_atom_forge_atom(&forge, size, midiEvent);
    lv2_atom_forge_write(&forge, bytes, size);
  }
  void setProperty(int64_t frame, const std::string& property, LV2_URID type, double value) {
    setProperty(frame, world.urids.map(property.c_str()), type, value);
  }
  void setProperty(int64_t frame, LV2_URID property, LV2_URID type, double value) {
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time(&forge, frame);
    lv2_atom_forge_object(&forge, &object, 0, patchSet);
    lv2_atom_forge_key(&forge, patchProperty);
    lv2_atom_forge_urid(&forge, property);
    lv2_atom_forge_key(&forge, patchValue);
    if (type == atomInt) {
      lv2_atom_forge_int(&forge, static_cast<int32_t>(value));
    } else if (type == atomBool) {
      lv2_atom_forge_bool(&forge, value != 0.0);
    } else {
      lv2_atom_forge_float(&forge, static_cast<float>(value));
    }
    lv2_atom_forge_pop(&forge, &object);
  }
  // Any atom as an event of the next block (a message an editor wrote, say).
  void atom(int64_t frame, const LV2_Atom* message) {
    lv2_atom_forge_frame_time(&forge, frame);
    lv2_atom_forge_write(&forge, message, static_cast<uint32_t>(sizeof(LV2_Atom) + message->size));
  }
  void getProperties(int64_t frame) {
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time(&forge, frame);
    lv2_atom_forge_object(&forge, &object, 0, patchGet);
    lv2_atom_forge_pop(&forge, &object);
  }

  // Runs one block with the messages given since the last into the given outputs, and nothing
  // else: the host's side allocates nothing here. The notify output is not read.
  void runOnly(uint32_t frames, float* left, float* right) {
    lv2_atom_forge_pop(&forge, &sequenceFrame);
    lilv_instance_connect_port(instance, 2, left);
    lilv_instance_connect_port(instance, 3, right);
    auto* out = reinterpret_cast<LV2_Atom_Sequence*>(notify.data());
    out->atom.type = 0;
    out->atom.size = static_cast<uint32_t>(kAtomBytes - sizeof(LV2_Atom));
    if (worker != nullptr) worker->deliver();
    lilv_instance_run(instance, frames);
    startBlock();
  }

  // Runs one block with the messages given since the last; the reports come in `reports`.
  std::vector<float> block(uint32_t frames, std::vector<float>* right = nullptr) {
    lv2_atom_forge_pop(&forge, &sequenceFrame);
    std::vector<float> left(frames, 7.0f);
    std::vector<float> r(frames, 7.0f);
    lilv_instance_connect_port(instance, 2, left.data());
    lilv_instance_connect_port(instance, 3, r.data());
    auto* out = reinterpret_cast<LV2_Atom_Sequence*>(notify.data());
    out->atom.type = 0;
    out->atom.size = static_cast<uint32_t>(kAtomBytes - sizeof(LV2_Atom));
    if (worker != nullptr) worker->deliver();
    lilv_instance_run(instance, frames);
    readReports(out);
    startBlock();
    if (right != nullptr) *right = r;
    return left;
  }

  // The control input ports' values, by port index (other ports' entries are unused).
  std::vector<float> controls;
  // The last reported value of each property, by URI.
  std::map<std::string, double> reported;
  // The atom type each property was last reported in.
  std::map<std::string, LV2_URID> reportedType;
  std::vector<Report> reports;  // of the last block, in order
  // Every event of the last block's notify output, whole (an atom each), for an editor.
  std::vector<std::vector<uint8_t>> notifications;

  LilvInstance* instance = nullptr;
  LV2_URID atomSequence, atomChunk, atomInt, atomBool, atomFloat, atomUrid, midiEvent, patchSet,
      patchGet, patchProperty, patchValue, koruValue;
  Lv2World& world;
  const LilvPlugin* plugin;
  Lv2Worker* worker;

 private:
  void startBlock() {
    lv2_atom_forge_set_buffer(&forge, control.data(), kAtomBytes);
    lv2_atom_forge_sequence_head(&forge, &sequenceFrame, 0);
  }

  void readReports(const LV2_Atom_Sequence* out) {
    reports.clear();
    notifications.clear();
    if (out->atom.type != atomSequence) return;
    LV2_ATOM_SEQUENCE_FOREACH(out, event) {
      const auto* body = reinterpret_cast<const uint8_t*>(&event->body);
      notifications.emplace_back(body, body + sizeof(LV2_Atom) + event->body.size);
      const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
      if (object->body.otype != patchSet && object->body.otype != koruValue) continue;
      const LV2_Atom* property = nullptr;
      const LV2_Atom* value = nullptr;
      lv2_atom_object_get(object, patchProperty, &property, patchValue, &value, 0);
      if (property == nullptr || value == nullptr || property->type != atomUrid) continue;
      const char* uri = world.urids.unmap(reinterpret_cast<const LV2_Atom_URID*>(property)->body);
      double number = 0;
      if (value->type == atomInt || value->type == atomBool) {
        number = reinterpret_cast<const LV2_Atom_Int*>(value)->body;
      } else if (value->type == atomFloat) {
        number = reinterpret_cast<const LV2_Atom_Float*>(value)->body;
      }
      reports.push_back({uri, number});
      reported[uri] = number;
      reportedType[uri] = value->type;
    }
  }

  // Atoms are 64-bit aligned.
  alignas(8) std::array<uint8_t, kAtomBytes> control{};
  alignas(8) std::array<uint8_t, kAtomBytes> notify{};
  LV2_Atom_Forge forge{};
  LV2_Atom_Forge_Frame sequenceFrame{};
  bool active = false;
};

}  // namespace koru::test
