// The genre list the quick build tests serve: one genre with two kick styles.
export const GENRES = [
  {
    id: 'trap',
    name: 'Modern Trap / Drill',
    badge: 'TRAP',
    description: 'd',
    default_bpm: 140,
    visual_prompt: 'vp',
    color_theme: ['#8B5CF6', '#06B6D4', '#09090B'],
    kick_styles: [
      { id: 'corvane_808_kick', name: 'Hard Corvane 808 Kick', description: '', sub_freq_hz: 55, attack_boost_db: 7.5, mud_cut_hz: 280, saturation_mode: 'tape' },
      { id: 'tight_puncher', name: 'Short Punchy Puncher', description: '', sub_freq_hz: 65, attack_boost_db: 8, mud_cut_hz: 290, saturation_mode: 'clip' },
    ],
  },
];
