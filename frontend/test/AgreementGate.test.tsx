import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import { ACCEPTANCE_KEY, AgreementGate } from '../src/features/agreement/AgreementGate';
import { AGREEMENT_VERSION } from '../src/features/agreement/agreementText';

// jsdom lays nothing out: give the text box a size so that it must scroll.
function sizeTextBox(scrollHeight: number, clientHeight: number) {
  vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockReturnValue(scrollHeight);
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(clientHeight);
}

const studio = () => screen.queryByText('STUDIO');
const renderGate = () =>
  render(
    <AgreementGate>
      <p>STUDIO</p>
    </AgreementGate>,
  );

beforeEach(() => sizeTextBox(3000, 400));

describe('AgreementGate', () => {
  it.each([
    [JSON.stringify({ version: AGREEMENT_VERSION, acceptedAt: '2026-11-01T10:00:00.000Z' }), true],
    [JSON.stringify({ version: '2025-01-01', acceptedAt: '2025-01-02T00:00:00.000Z' }), false],
    ['{not json', false],
    ['null', false],
    [null, false],
  ])('stored record %s opens the studio: %s', (stored, opens) => {
    if (stored !== null) localStorage.setItem(ACCEPTANCE_KEY, stored);
    renderGate();
    expect(studio() !== null).toBe(opens);
    expect(screen.queryByRole('dialog') !== null).toBe(!opens);
  });

  it('unlocks the checkbox only at the end of the text, and keeps it unlocked', () => {
    renderGate();
    const box = screen.getByRole('region', { name: 'Agreement text' });
    const checkbox = screen.getByRole('checkbox');
    expect(checkbox).toBeDisabled();
    expect(screen.getByText(/Scroll to the bottom of the text/)).toBeInTheDocument();
    expect(screen.getByText('Scroll down to continue')).toBeTruthy();

    box.scrollTop = 2591; // 2591 + 400 < 3000 - 8
    fireEvent.scroll(box);
    expect(checkbox).toBeDisabled();
    box.scrollTop = 2592;
    fireEvent.scroll(box);
    expect(checkbox).toBeEnabled();
    expect(screen.getByText("You've reached the end. You can now tick the box below to agree.")).toBeTruthy();

    box.scrollTop = 0;
    fireEvent.scroll(box);
    expect(checkbox).toBeEnabled();
  });

  it('a text that fits without scrolling unlocks at once', () => {
    sizeTextBox(400, 400);
    renderGate();
    expect(screen.getByRole('checkbox')).toBeEnabled();
    expect(screen.getByText('Tick the box to continue.')).toBeTruthy();
  });

  it('ticking enables the button; pressing it stores the record and opens the studio', () => {
    sizeTextBox(400, 400);
    renderGate();
    const button = screen.getByRole('button', { name: 'Agree and continue' });
    const checkbox = screen.getByRole('checkbox');
    expect(button).toBeDisabled();
    fireEvent.click(checkbox);
    expect(button).toBeEnabled();
    expect(screen.queryByText('Tick the box to continue.')).toBeNull();
    fireEvent.click(checkbox);
    expect(button).toBeDisabled();
    fireEvent.click(checkbox);
    fireEvent.click(button);
    expect(studio()).not.toBeNull();
    const record = JSON.parse(localStorage.getItem(ACCEPTANCE_KEY)!);
    expect(record.version).toBe('2026-10-29');
    expect(record.acceptedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  it('opens the studio for this load even when storage refuses the write', () => {
    sizeTextBox(400, 400);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    renderGate();
    fireEvent.click(screen.getByRole('checkbox'));
    fireEvent.click(screen.getByRole('button', { name: 'Agree and continue' }));
    expect(studio()).not.toBeNull();
  });

  it('shows section headings and the opening line in bold, and the end marker', () => {
    renderGate();
    const bold = [...document.querySelectorAll('strong')].map((s) => s.textContent);
    expect(bold[0]).toMatch(/^IMPORTANT:/);
    expect(bold.filter((t) => /^\d+\. /.test(t ?? ''))).toHaveLength(9);
    expect(screen.getByText('— End of agreement —')).toBeTruthy();
  });
});
