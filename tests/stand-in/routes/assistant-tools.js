'use strict';

const { authenticate } = require('./auth');
const { handler, BadRule } = require('../lib/control');

// What the assistant's tools call that no other feature area answers: profile sections,
// recorded meetings and their transcription, the web search and the agent runner. Every route
// needs a live bearer access token. Odd answers (failures, other shapes) come from the
// generic scripted answer (/__control/answer); a slow agent run from the delay switch.

module.exports = function registerAssistantTools(app, io, state, control) {
  const data = { sections: new Map(), meetings: new Map(), agentRuns: 0 };
  state.assistantTools = data;
  state.onReset(() => {
    data.sections.clear();
    data.meetings.clear();
    data.agentRuns = 0;
    data.agentFail = false;
  });

  const route = (method, pattern, fn) => {
    app[method](pattern, (req, res) => {
      if (req.record) req.record.route = `${method.toUpperCase()} ${pattern}`;
      const userId = authenticate(state, req);
      if (userId === undefined) {
        return res.status(401).json({ error: 'Unauthorized', message: 'Authentication required' });
      }
      return fn(req, res, userId);
    });
  };
  const body = (req) => (req.body && typeof req.body === 'object' && !Array.isArray(req.body) ? req.body : {});
  const sectionsOf = (userId) => {
    if (!data.sections.has(userId)) data.sections.set(userId, new Map());
    return data.sections.get(userId);
  };
  const meetingsOf = (userId) => {
    if (!data.meetings.has(userId)) {
      data.meetings.set(userId, [
        {
          id: 'mt-1', status: 'done', summary: 'Planned the release.', keyPoints: ['Ship on Friday'],
          actionItems: [{ text: 'Write notes', assignee: 'Anna' }], decisions: ['Freeze on Thursday'],
          participants: ['Anna', 'Oleg'], durationSec: 1800, createdAt: '2026-01-05T09:00:00.000Z',
          transcript: 'Anna: Let us ship on Friday.',
        },
        { id: 'mt-2', status: 'no_recap', durationSec: 600, createdAt: '2026-01-04T09:00:00.000Z' },
      ]);
    }
    return data.meetings.get(userId);
  };

  // Sections: one per type, replaced whole by a PUT.
  route('get', '/profile-sections', (req, res, userId) => res.json([...sectionsOf(userId).values()]));
  route('put', '/profile-sections', (req, res, userId) => {
    const b = body(req);
    if (typeof b.type !== 'string' || b.type === '') {
      return res.status(400).json({ error: 'bad_request', message: 'type is required' });
    }
    const stored = sectionsOf(userId).get(b.type);
    const section = {
      id: stored ? stored.id : `sec-${userId}-${b.type}`,
      userId,
      type: b.type,
      content: b.content && typeof b.content === 'object' ? b.content : { items: [] },
      visibility: typeof b.visibility === 'string' ? b.visibility : 'PRIVATE',
      updatedAt: new Date().toISOString(),
    };
    sectionsOf(userId).set(b.type, section);
    return res.json(section);
  });
  // {"userId", "sections": [{"type", "content", "visibility"}]}: the user's stored sections,
  // in this order, each stamped like a PUT.
  // {"fail": true}: agent runs answer 503 until {"fail": false}.
  control.post('/agent/options', handler((req, res, b) => {
    if (!b || typeof b.fail !== 'boolean') throw new BadRule('fail must be a boolean');
    data.agentFail = b.fail;
    res.json({ ok: true });
  }));

  control.post('/profile-sections', handler((req, res, b) => {
    if (!b || typeof b.userId !== 'string' || !Array.isArray(b.sections)) {
      throw new BadRule('userId and sections are required');
    }
    const stored = sectionsOf(b.userId);
    stored.clear();
    for (const s of b.sections) {
      stored.set(s.type, { id: `sec-${b.userId}-${s.type}`, userId: b.userId, updatedAt: new Date().toISOString(), ...s });
    }
    return res.json({ ok: true });
  }));
  route('delete', '/profile-sections/:type', (req, res, userId) => {
    if (!sectionsOf(userId).delete(req.params.type)) return res.status(404).json({ error: 'not_found' });
    return res.status(204).end();
  });

  // Meetings newest first, in pages of "limit" from page "page" (0 first).
  route('get', '/voice/meetings', (req, res, userId) => {
    const limit = Number(req.query.limit || 20);
    const page = Number(req.query.page || 0);
    return res.json(meetingsOf(userId).slice(page * limit, (page + 1) * limit));
  });
  route('get', '/voice/meetings/:id', (req, res, userId) => {
    const m = meetingsOf(userId).find((x) => x.id === req.params.id);
    if (!m) return res.status(404).json({ error: 'meeting_not_found' });
    return res.json(m);
  });
  route('post', '/voice/recordings/:id/transcribe', (req, res, userId) => {
    const m = meetingsOf(userId).find((x) => x.id === req.params.id);
    if (!m) return res.status(404).json({ error: 'recording_not_found' });
    m.status = 'processing';
    return res.json({ ok: true, jobId: `job-${m.id}` });
  });

  route('post', '/assistant/web-search', (req, res) => {
    const query = typeof body(req).query === 'string' ? body(req).query : '';
    return res.json({ answer: `Results for ${query}`, citations: [] });
  });

  // A run continues the conversation it is given, else starts a new one.
  route('post', '/agent/run', (req, res) => {
    const b = body(req);
    if (typeof b.goal !== 'string') return res.status(400).json({ error: 'bad_request', message: 'goal is required' });
    if (data.agentFail) return res.status(503).json({ error: 'agent_unavailable', message: 'Agent runner unavailable' });
    data.agentRuns += 1;
    const conversationId = typeof b.conversationId === 'string' && b.conversationId !== ''
      ? b.conversationId
      : `agent-conv-${data.agentRuns}`;
    return res.json({
      finalText: `Done: ${b.goal}`,
      toolCalls: [{ name: 'shell', input: { cmd: 'uptime' }, output: 'up 1 day' }],
      aborted: false,
      conversationId,
    });
  });
};
