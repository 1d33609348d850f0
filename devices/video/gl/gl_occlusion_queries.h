// The occlusion queries of the GL video device: each of the engine's queries added to the device
// holds a GL query object; the objects of removed queries are kept for the next ones; GL runs one
// query at a time. Main thread (the GL context's) only.
#pragma once

#include <cstddef>
#include <vector>

#include "devices/video/gl/gl_video.h"

namespace zr::gl {

class GLVideo::OcclusionQueries {
public:
    explicit OcclusionQueries(GLVideo& device) : device_(device) {}

    // Gives the query a GL object (a kept one first) and this device; a query of another device
    // leaves that one first. The device must have been created (the caller checks).
    void Add(OcclusionQuery* query);
    // The query leaves the device: its GL object is kept for the next, a running test ends unread.
    void Remove(OcclusionQuery* query);
    // Starts the query's test; one still running ends here.
    void Begin(OcclusionQuery* query);
    // Ends the query's running test; its result is pending until a poll reads it.
    void End(OcclusionQuery* query);
    // Counts each query's countdown down and hands on the results GL has (flushing first if asked).
    void Poll(bool flush);
    // The device goes: every query loses its GL object and the device; the kept objects are deleted.
    void Release();
    // The default pool goes: the GL objects are deleted, and the queries get new ones in Recreate.
    void ReleaseObjects();
    // After a reset: a new GL object for each query that had one, nothing pending.
    void Recreate();

    // A test is running (GL counts no other samples meanwhile).
    bool Running() const { return activeGlQuery_ != nullptr; }
    size_t Count() const { return activeQueries_.size(); }
    size_t KeptObjects() const { return freeQueries_.size(); }

private:
    GLVideo& device_;
    std::vector<OcclusionQuery*> activeQueries_;
    std::vector<GLuint> freeQueries_;
    OcclusionQuery* activeGlQuery_ = nullptr;
};

}  // namespace zr::gl
