/*
 * Moves GL sample-count queries between the engine's query objects and the driver. A query gets a
 * GL name in Add, brackets draws with Begin and End, and then stays pending until a Poll finds its
 * result ready. Names given up by Remove go to a free list that Add draws on before generating
 * more. Across a device reset, ReleaseObjects must come before Recreate, which relies on the stale
 * handles left in the queries.
 */
#include "devices/video/gl/gl_occlusion_queries.h"

#include <algorithm>

#include "core/base/strings.h"

namespace zr::gl {

void GLVideo::OcclusionQueries::Add(OcclusionQuery* query) {
    if (query->GetDevice() == &device_ && IndexOfPointer(activeQueries_, query) >= 0) return;
    if (query->GetDevice()) query->GetDevice()->RemoveOcclusionQuery(query);
    GLuint name = 0;
    if (!freeQueries_.empty()) {
        name = freeQueries_.back();
        freeQueries_.pop_back();
    } else {
        glGenQueries(1, &name);
    }
    if (!name) return;
    SetQueryDevice(query, &device_);
    SetQueryHandle(query, name);
    SetQueryPending(query, false);
    activeQueries_.push_back(query);
}

void GLVideo::OcclusionQueries::Remove(OcclusionQuery* query) {
    if (!query || query->GetDevice() != &device_) return;
    if (query->GetDeviceQuery()) freeQueries_.push_back(query->GetDeviceQuery());
    SetQueryDevice(query, nullptr);
    SetQueryHandle(query, 0);
    SetQueryPending(query, false);
    EraseFirstPointer(activeQueries_, query);
    if (activeGlQuery_ == query) activeGlQuery_ = nullptr;
}

void GLVideo::OcclusionQueries::Begin(OcclusionQuery* query) {
    if (!query || !query->GetDeviceQuery()) return;
    // GL runs one test at a time: one still open ends here.
    if (activeGlQuery_) device_.EndQuery(activeGlQuery_);
    glBeginQuery(GL_SAMPLES_PASSED, query->GetDeviceQuery());
    activeGlQuery_ = query;
}

void GLVideo::OcclusionQueries::End(OcclusionQuery* query) {
    if (!query || !query->GetDeviceQuery()) return;
    // Only the open query may end the test; a query that Begin has already closed in favour of
    // another is ignored here.
    if (activeGlQuery_ != query) return;
    glEndQuery(GL_SAMPLES_PASSED);
    activeGlQuery_ = nullptr;
    SetQueryPending(query, true);
}

void GLVideo::OcclusionQueries::Poll(bool flush) {
    if (flush) glFlush();
    // The callbacks below may add or remove queries, so the loop walks a copy and skips pointers
    // that have since left the live list.
    std::vector<OcclusionQuery*> list = activeQueries_;
    for (OcclusionQuery* q : list) {
        if (IndexOfPointer(activeQueries_, q) < 0) continue;
        // Drops once per poll even with no result pending, and stops at 0.
        q->countdown = std::max(q->countdown - 1, 0);
        if (!q->IsPending() || !q->GetDeviceQuery()) continue;
        GLint available = 0;
        glGetQueryObjectiv(q->GetDeviceQuery(), GL_QUERY_RESULT_AVAILABLE, &available);
        // Asking for an unfinished result would stall until the GPU catches up, so the query waits
        // for a later poll.
        if (!available) continue;
        GLuint visible = 0;
        glGetQueryObjectuiv(q->GetDeviceQuery(), GL_QUERY_RESULT, &visible);
        // Capped to fit the signed count: 3000000000 samples become 2147483647, not a negative
        // number.
        const int32_t n = static_cast<int32_t>(std::min<GLuint>(visible, 0x7FFFFFFF));
        q->OnVisibility(n == 0);
        // Cleared before OnResult, so a test ended inside that callback stays pending.
        SetQueryPending(q, false);
        q->OnResult(n);
    }
}

void GLVideo::OcclusionQueries::Release() {
    for (OcclusionQuery* q : activeQueries_) {
        if (q->GetDeviceQuery()) {
            const GLuint name = q->GetDeviceQuery();
            glDeleteQueries(1, &name);
        }
        SetQueryHandle(q, 0);
        SetQueryDevice(q, nullptr);
        SetQueryPending(q, false);
    }
    activeQueries_.clear();
    if (!freeQueries_.empty())
        glDeleteQueries(static_cast<GLsizei>(freeQueries_.size()), freeQueries_.data());
    freeQueries_.clear();
}

// Handles keep their deleted names as marks for Recreate.
void GLVideo::OcclusionQueries::ReleaseObjects() {
    for (OcclusionQuery* q : activeQueries_)
        if (GLuint name = q->GetDeviceQuery()) glDeleteQueries(1, &name);
    if (!freeQueries_.empty())
        glDeleteQueries(static_cast<GLsizei>(freeQueries_.size()), freeQueries_.data());
    freeQueries_.clear();
}

void GLVideo::OcclusionQueries::Recreate() {
    for (OcclusionQuery* q : activeQueries_) {
        if (!q->GetDeviceQuery()) continue;
        GLuint name = 0;
        glGenQueries(1, &name);
        SetQueryHandle(q, name);
        SetQueryPending(q, false);
    }
}

}  // namespace zr::gl
