'use strict';

// Bot replies, polls, link previews and voice transcripts.
//   GET  /messenger/messages/:messageId/poll   the poll of a "[POLL]" message (404 when none)
//   POST /messenger/polls/:optionId/vote       toggles the caller's vote (single choice moves
//                                              it) and answers the whole updated poll
// Link previews and transcripts seeded here are answered by the messenger's own routes.
//
// Control:
//   POST /__control/messenger/seed-bots {"userId"}  the user's AI analyst and informer
//     conversations with bot replies, and the direct chat "dm-bots" with a link preview, an
//     address without a preview, one whose preview fails, a poll, a poll the service does not
//     have, three voice notes to transcribe and one whose metadata carries its transcript.
//   POST /__control/messenger/polls {"messageId", "poll"}  stores a poll

function registerMessengerBots(app, io, state, control) {
  const fresh = () => ({ polls: new Map(), previews: new Map(), transcripts: new Map() });
  state.bots = fresh();
  state.onReset(() => {
    state.bots = fresh();
  });
  const me = (req) => {
    const auth = req.headers.authorization || '';
    const token = auth.startsWith('Bearer ') ? auth.slice(7) : null;
    return (token && state.tokens.get(token)) || 'u1';
  };
  const record = (req, pattern) => {
    if (!req.record) return;
    req.record.rawUrl = req.originalUrl;
    req.record.route = pattern;
    req.record.params = { ...req.params };
  };

  app.get('/messenger/messages/:messageId/poll', (req, res) => {
    record(req, 'GET /messenger/messages/:messageId/poll');
    const poll = state.bots.polls.get(req.params.messageId);
    if (!poll) return res.status(404).json({ error: 'not_found', message: 'Poll not found' });
    return res.json(poll);
  });
  app.post('/messenger/polls/:optionId/vote', (req, res) => {
    record(req, 'POST /messenger/polls/:optionId/vote');
    const userId = me(req);
    const poll = [...state.bots.polls.values()].find((p) => p.options.some((o) => o.id === req.params.optionId));
    if (!poll) return res.status(404).json({ error: 'not_found', message: 'Option not found' });
    for (const o of poll.options) {
      if (!Array.isArray(o.votes)) o.votes = [];
      const mine = o.votes.some((v) => v.userId === userId);
      if (o.id === req.params.optionId) {
        o.votes = mine ? o.votes.filter((v) => v.userId !== userId) : [...o.votes, { userId }];
      } else if (!poll.isMultiple && mine) {
        o.votes = o.votes.filter((v) => v.userId !== userId);
      }
    }
    return res.json(poll);
  });

  control.post('/messenger/polls', (req, res) => {
    const b = req.body || {};
    if (typeof b.messageId !== 'string' || !b.poll || typeof b.poll !== 'object')
      return res.status(400).json({ error: 'bad_request', message: 'messageId and poll required' });
    state.bots.polls.set(b.messageId, b.poll);
    return res.json({ stored: true });
  });

  control.post('/messenger/seed-bots', (req, res) => {
    const userId = (req.body || {}).userId;
    if (typeof userId !== 'string' || userId === '')
      return res.status(400).json({ error: 'bad_request', message: 'userId required' });
    const m = state.messenger;
    const end = Date.now() - 10 * 60000;
    const at = (i) => new Date(end + i * 60000).toISOString();
    const put = (c, list) => {
      m.conversations.set(c.id, c);
      m.messages.set(c.id, list);
      c.lastMessageAt = list[list.length - 1].sentAt;
      c.lastMessageContent = list[list.length - 1].content;
    };
    const analyst = `analyst-${userId}`;
    put({ id: analyst, type: 'AI_ANALYST', participantIds: [userId], unreadCount: 0 }, [
      { id: `${analyst}-1`, conversationId: analyst, senderId: userId, content: 'Что по счетам?', sentAt: at(0) },
      {
        id: `${analyst}-2`,
        conversationId: analyst,
        senderId: 'ai-analyst',
        isSystem: true,
        metadata: { steps: [{ kind: 'search', count: 2 }, { kind: 'file', count: 1 }], durationMs: 4200 },
        content: [
          '## Итоги дня',
          '[HOT]Срочно:[/HOT] два платежа ждут подтверждения [B:green]OK[/B] [COLD_BADGE]план[/COLD_BADGE]',
          '',
          '| Счёт | Сумма |',
          '|---|---|',
          '| Основной | [C:green]+12 000[/C] |',
          '| Резерв | [HOT]-3 500[/HOT] |',
          '',
          '- **Сводка** готова',
          '- [ ] Проверить резерв',
          '',
          '[▶ Слушать / Скачать](https://files.example/rec/call-1.mp3)',
          '[LISTEN:call-1]',
          '[ACTION:📋 Сводка][ACTION:🔄 Обновить][ACTION:Стоп]',
        ].join('\n'),
        sentAt: at(1),
      },
    ]);
    const informer = `informer-${userId}`;
    put({ id: informer, type: 'AI_INFORMER', participantIds: [userId], unreadCount: 0 }, [
      {
        id: `${informer}-1`,
        conversationId: informer,
        senderId: 'informer-bot',
        content: 'Новости: [B:yellow]важно[/B] курс [COLD]снизился[/COLD]\n\n[ACTION:Продолжить]',
        sentAt: at(0),
      },
    ]);
    const dm = 'dm-bots';
    const others = 'u2';
    const poll = { id: 'poll-1', question: 'Lunch where?', isMultiple: false, options: [
      { id: 'poll-1-o1', text: 'Soup bar', votes: [{ userId: 'u2' }, { userId: 'u3' }] },
      { id: 'poll-1-o2', text: 'Salad place', votes: [{ userId: 'u3' }] },
      { id: 'poll-1-o3', text: 'Pizza' },
    ] };
    state.bots.polls.set(`${dm}-poll`, poll);
    state.bots.previews.set('https://example.test/article.', {
      url: 'https://example.test/article.', title: 'An article worth reading', description: 'What the page says about itself, in two lines at most.', siteName: 'Example News', imageUrl: null,
    });
    state.bots.previews.set('https://nopreview.test/x', { url: null });
    state.bots.previews.set('https://broken.test/x', 'fail');
    state.bots.transcripts.set(`${dm}-voice1`, 'Hello from the voice note');
    state.bots.transcripts.set(`${dm}-voice2`, '');
    state.bots.transcripts.set(`${dm}-voice3`, 'fail');
    const voice = (n) => ({ id: `${dm}-voice${n}`, conversationId: dm, senderId: others, content: '', fileUrl: `https://files.example/voice${n}.m4a`, fileName: `voice${n}.m4a`, fileType: 'audio', sentAt: at(n) });
    put({ id: dm, type: 'DIRECT', participantIds: [userId, others], otherUserId: others, otherUserName: 'Bob Demo', unreadCount: 0 }, [
      voice(1), voice(2), voice(3),
      { id: `${dm}-1`, conversationId: dm, senderId: others, content: 'No preview here https://nopreview.test/x', sentAt: at(4) },
      { id: `${dm}-2`, conversationId: dm, senderId: others, content: 'Broken one: https://broken.test/x', sentAt: at(5) },
      { id: `${dm}-3`, conversationId: dm, senderId: others, content: 'Read this https://example.test/article. Then https://second.test', sentAt: at(6) },
      { id: `${dm}-poll`, conversationId: dm, senderId: userId, content: `[POLL]${JSON.stringify({ pollId: 'poll-1', question: poll.question })}`, sentAt: at(7) },
      { id: `${dm}-poll-gone`, conversationId: dm, senderId: others, content: `[POLL]${JSON.stringify({ pollId: 'poll-gone', question: 'Gone?' })}`, sentAt: at(8) },
      { ...voice(4), metadata: { transcript: 'Transcribed before it arrived' }, sentAt: at(9) },
    ]);
    return res.json({ analyst, informer, direct: dm });
  });
}

module.exports = registerMessengerBots;
