// Bitmaps under colour transforms: recolouring them, and keeping what was recoloured
// for later drawings, so a bitmap placed under the same transform in picture after
// picture is recoloured once.
#pragma once

#include <QImage>
#include <cstdint>
#include <list>
#include <unordered_map>

#include "swf/types.h"

namespace fw::swf {

// `src` under `cx`, as a premultiplied picture of the same size: every pixel is
// transformed unpremultiplied; a fully transparent pixel keeps no colour to transform
// and stays transparent whatever the transform adds.
QImage Recolour(const QImage& src, const CxForm& cx);

// Recoloured bitmaps by character and colour transform. Past `budget_bytes` the
// least recently used are dropped; a picture larger than the whole budget is not
// kept at all.
class TintedBitmaps {
 public:
  explicit TintedBitmaps(int64_t budget_bytes) : budget_(budget_bytes) {}

  // The kept picture of bitmap `id` under `cx` (now the most recently used), or null.
  const QImage* Find(int id, const CxForm& cx);
  void Keep(int id, const CxForm& cx, const QImage& image);

  int64_t bytes() const { return bytes_; }
  size_t size() const { return entries_.size(); }

 private:
  struct Key {
    int id;
    CxForm cx;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  struct Entry {
    Key key;
    QImage image;
  };

  int64_t budget_;
  int64_t bytes_ = 0;
  std::list<Entry> entries_;  // the most recently used first
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
};

}  // namespace fw::swf
