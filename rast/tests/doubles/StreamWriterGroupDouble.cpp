// A writer stream group in memory, with fault injection.
#include "rast/tests/doubles/StreamWriterGroupDouble.h"

namespace {

// Keeps each stream of a group as a byte vector that a test can read back. SetActive limits which
// streams accept writes, OpenAll empties them all and allows writing, TransferOne appends, and
// CloseAll ends writing but keeps the bytes. The functions find the double from the group pointer,
// which relies on pub being its first member.
StreamWriterGroupDouble* Self(ES_StreamGroup* g) {
  return reinterpret_cast<StreamWriterGroupDouble*>(g);
}

int32_t Capacity(ES_StreamGroup* g) { return Self(g)->capacity; }

int SetActive(ES_StreamGroup* g, int32_t n) {
  StreamWriterGroupDouble* d = Self(g);
  if (n < 0 || n > d->capacity) return -1;
  d->active = n;
  return 0;
}

int32_t Active(ES_StreamGroup* g) { return Self(g)->active; }

ES_Stream* Member(ES_StreamGroup*, int32_t) { return nullptr; }

int OpenAll(ES_StreamGroup* g) {
  StreamWriterGroupDouble* d = Self(g);
  ++d->opens;
  if (d->failOpen) return -1;
  d->open = true;
  // Opening again drops the earlier bytes, but the write logs run on, so failWrite counts across
  // opens.
  d->streams.assign(d->capacity, {});
  return 0;
}

int TransferAll(ES_StreamGroup*, void*, int32_t) { return -1; }

int TransferOne(ES_StreamGroup* g, int32_t i, void* buffer, int32_t count) {
  StreamWriterGroupDouble* d = Self(g);
  // The index is taken and the write logged before any check, so refused writes count as well.
  const int index = static_cast<int>(d->writeSizes.size());
  d->writeSizes.push_back(count);
  d->writeStreams.push_back(i);
  if (!d->open || i < 0 || i >= d->active || index == d->failWrite) return -1;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  d->streams[i].insert(d->streams[i].end(), bytes, bytes + count);
  return 0;
}

int Sizes(ES_StreamGroup* g, int32_t* sizes) {
  StreamWriterGroupDouble* d = Self(g);
  for (int32_t i = 0; i < d->active; ++i)
    sizes[i] = d->open ? static_cast<int32_t>(d->streams[i].size()) : 0;
  return 0;
}

int CloseAll(ES_StreamGroup* g) {
  StreamWriterGroupDouble* d = Self(g);
  ++d->closes;
  const bool wasOpen = d->open;
  d->open = false;
  // Closing a group that is not open answers -1, just as failClose does.
  return wasOpen && !d->failClose ? 0 : -1;
}

int Destroy(ES_StreamGroup*) { return 0; }

}  // namespace

StreamWriterGroupDouble::StreamWriterGroupDouble(int32_t cap) : capacity(cap) {
  pub.ops = {Capacity, SetActive, Active, Member, OpenAll, TransferAll, TransferOne, Sizes,
             CloseAll, Destroy};
  streams.assign(capacity, {});
}
