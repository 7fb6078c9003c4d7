// What the generate view says of who chooses the kit: a model only when one
// is connected; otherwise the engine's rules, and the texts say so.
export const constructKitLabel = (byModel: boolean) => (byModel ? 'Construct Kit with Your Model' : 'Construct Kit by Rule');

export const baselineText = (byModel: boolean) =>
  `Select a foundational melodic loop or 808 from your library. The engine has measured the pitch of every sound it analysed where it has one. ${
    byModel ? 'Your model is asked to pick' : 'The rules pick'
  } drum samples that are in key or harmonize with this baseline sample.`;

export const percussionText = (byModel: boolean) =>
  `N PITCH tonal matching is skipped — ${
    byModel ? 'your model is asked to cover' : 'the rules cover'
  } 6+ distinct percussion timbres (lows, mids, highs) instead.`;
