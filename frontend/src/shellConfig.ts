// The shell's own configuration, read by the UI where it needs the same
// values (the updater's feed and key).
import config from '../../shell/shell.config.json';

export const SHELL_CONFIG = config;

export const BRANDING = {
  manufacturer: 'Quillfen',
  product: 'Tessaloop',
  tagline: 'Your sounds. Your kits. One studio.',
  version: config.version,
} as const;
